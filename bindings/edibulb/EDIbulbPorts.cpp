/*
 * Describes the six EDIbulb ports in static tables, registers them with the SOAP runtime and sends
 * their operations through a bound client. portRegistrations feeds the start-up registration,
 * while EDIbulbOperations gives a call the XML names and namespace of its messages. A port method
 * passes its name and body to TEDIbulbPort::call, which finds the row and hands it to
 * soap::CallPortOperation; soap::TakeAs then gives the reply its response class. Both tables refer
 * to a port by the address of its MetaData. g_initCount is the state shared by the start-up and
 * shut-down steps.
 */
#include "bindings/edibulb/EDIbulbPorts.h"

#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbRegistration.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "platform/soap/PortCall.h"

namespace {

// These names go into each port's MetaData. They appear again in EDIbulbOperations and as literals
// in the port methods, so a new or renamed operation changes in all three places.
const char *const kLogisticsCustomer[] = {"GetDelivery", "PutDeliveryConfirm"};
const char *const kLogisticsSupplier[] = {"PutDelivery", "GetDeliveryConfirm"};
const char *const kFinancialCustomer[] = {"GetInvoice"};
const char *const kFinancialSupplier[] = {"GetInvoice", "PutInvoice"};
const char *const kCommercialCustomer[] = {"GetOrderResponse", "PutOrder"};
const char *const kCommercialSupplier[] = {"GetOrder"};

// The part of the message namespace that follows EDIbulbNamespaceBase;
// TEDIbulbOperation::Namespace joins the two.
const char *const kDelivery = "/XML/Delivery:2";
const char *const kOrder = "/XML/Order:2";
const char *const kInvoice = "/XML/Invoice:2";

// Per port: namespace after EDIbulbNamespaceBase, default action after
// EDIbulbServiceBase (none: the empty action), document/literal options.
struct TPortRegistration
{
    const soap::TIntfMetaData *Port;
    const char *Namespace;
    const char *Action;
    bool DocumentLiteral;
};

const std::vector<TPortRegistration> &portRegistrations()
{
    // Built on the first call and shared afterwards. The row order is also the order of
    // registration and of EDIbulbPorts.
    static const std::vector<TPortRegistration> rows = {
        {&LogisticsCustomerPorts::MetaData, "/Logistics/PortDefinitions",
         "/logistics/Customer/Delivery_2p0/%operationName%", true},
        {&LogisticsSupplierPorts::MetaData, "/Logistics/PortDefinitions",
         "/logistics/Supplier/Delivery_2p0/%operationName%", true},
        {&FinancialCustomerPorts::MetaData, "/Financial/PortDefinitions", nullptr, false},
        {&FinancialSupplierPorts::MetaData, "/Financial/PortDefinitions",
         "/financial/Supplier/Invoice_2p0/%operationName%", true},
        {&CommercialCustomerPorts::MetaData, "/Commercial/PortDefinitions",
         "/commercial/Customer/Order_2p0/%operationName%", true},
        {&CommercialSupplierPorts::MetaData, "/Commercial/PortDefinitions",
         "/commercial/Supplier/Order_2p0/%operationName%", true},
    };
    return rows;
}

// Run-once guard: 0 before registration, -1 after it. It counts down, so the tests below ask for a
// negative value.
int g_initCount = 0;

} // namespace

// The class name doubles as the port's name text through #name. methods must be a real array,
// since std::size does not accept a pointer.
#define EDIBULB_PORT(name, uuid, methods)                                                                    \
    const soap::TIntfMetaData name::MetaData{QUuid(QStringLiteral(uuid)), #name, "Supplier_1p0", methods,    \
                                             std::size(methods)};

EDIBULB_PORT(LogisticsCustomerPorts, "{e38f2666-d672-d0eb-823c-924f81a4c730}", kLogisticsCustomer)
EDIBULB_PORT(LogisticsSupplierPorts, "{6ab95e59-f396-d0b1-2097-f305ca88f131}", kLogisticsSupplier)
EDIBULB_PORT(FinancialCustomerPorts, "{1bc728bb-0039-114d-638c-06b01d4ba308}", kFinancialCustomer)
EDIBULB_PORT(FinancialSupplierPorts, "{194d0994-4460-c0a4-e881-68bc873df12f}", kFinancialSupplier)
EDIBULB_PORT(CommercialCustomerPorts, "{4ca5522c-26ce-3e15-fc88-af8869f80458}", kCommercialCustomer)
EDIBULB_PORT(CommercialSupplierPorts, "{8f75f2a0-3341-a63e-4c5f-ebd4db4a7df4}", kCommercialSupplier)

#undef EDIBULB_PORT

QString TEDIbulbOperation::Namespace() const
{
    return EDIbulbNamespaceBase + QLatin1String(Area);
}

const std::vector<const soap::TIntfMetaData *> &EDIbulbPorts()
{
    // The lambda runs once and takes the pointers from portRegistrations, so a port added there
    // appears here without a second list.
    static const std::vector<const soap::TIntfMetaData *> ports = [] {
        std::vector<const soap::TIntfMetaData *> v;
        for (const TPortRegistration &r : portRegistrations())
            v.push_back(r.Port);
        return v;
    }();
    return ports;
}

const std::vector<TEDIbulbOperation> &EDIbulbOperations()
{
    // GetInvoice has a row under each financial port, so a lookup needs the port as well as the
    // name. GetOrderResponse is both an operation of the customer port and the response name of
    // GetOrder; the operation's own messages therefore end in ResponseRequest and
    // ResponseResponse.
    static const std::vector<TEDIbulbOperation> ops = {
        {&LogisticsCustomerPorts::MetaData, "GetDelivery", "GetDeliveryRequest", "GetDeliveryResponse",
         kDelivery, false},
        {&LogisticsCustomerPorts::MetaData, "PutDeliveryConfirm", "PutDeliveryConfirmRequest",
         "PutDeliveryConfirmResponse", kDelivery, false},
        {&LogisticsSupplierPorts::MetaData, "PutDelivery", "PutDeliveryRequest", "PutDeliveryResponse",
         kDelivery, true},
        {&LogisticsSupplierPorts::MetaData, "GetDeliveryConfirm", "GetDeliveryConfirmRequest",
         "GetDeliveryConfirmResponse", kDelivery, true},
        {&FinancialCustomerPorts::MetaData, "GetInvoice", "GetInvoiceRequest", "GetInvoiceResponse", kInvoice,
         false},
        {&FinancialSupplierPorts::MetaData, "GetInvoice", "GetInvoiceRequest", "GetInvoiceResponse", kInvoice,
         false},
        {&FinancialSupplierPorts::MetaData, "PutInvoice", "PutInvoiceRequest", "PutInvoiceResponse", kInvoice,
         false},
        {&CommercialCustomerPorts::MetaData, "GetOrderResponse", "GetOrderResponseRequest",
         "GetOrderResponseResponse", kOrder, true},
        {&CommercialCustomerPorts::MetaData, "PutOrder", "PutOrderRequest", "PutOrderResponse", kOrder,
         false},
        {&CommercialSupplierPorts::MetaData, "GetOrder", "GetOrderRequest", "GetOrderResponse", kOrder, true},
    };
    return ops;
}

// Keeps references, so the client and the metadata must outlive the port object. The port classes
// pass their static MetaData, which the address comparison in call relies on.
TEDIbulbPort::TEDIbulbPort(soap::THTTPRIO &rio, const soap::TIntfMetaData &port) : m_rio(rio), m_port(port)
{
    m_rio.Bind(port);
}

std::unique_ptr<soap::TRemotable> TEDIbulbPort::call(const char *operation, const soap::TRemotable &body)
{
    const TEDIbulbOperation *op = nullptr;
    // Ports are compared by address, names by text, because equal literals need not share an
    // address.
    for (const TEDIbulbOperation &o : EDIbulbOperations())
        if (o.Port == &m_port && qstrcmp(o.Name, operation) == 0) op = &o;
    // The name must have a row under this very port: PutOrder is found through
    // CommercialCustomerPorts but not through CommercialSupplierPorts.
    Q_ASSERT(op);
    return soap::CallPortOperation(m_rio, m_port, QLatin1String(operation), body, op->Namespace(),
                                   QLatin1String(op->Request), QLatin1String(op->Response));
}

// The port methods share this pattern: the literal must equal the Name of a row for this port, and
// the type given to TakeAs must match that row's Response.
std::unique_ptr<GetDeliveryResponse> LogisticsCustomerPorts::GetDelivery(const GetDeliveryRequest &body)
{
    return soap::TakeAs<GetDeliveryResponse>(call("GetDelivery", body));
}

std::unique_ptr<PutDeliveryConfirmResponse>
LogisticsCustomerPorts::PutDeliveryConfirm(const PutDeliveryConfirmRequest &body)
{
    return soap::TakeAs<PutDeliveryConfirmResponse>(call("PutDeliveryConfirm", body));
}

std::unique_ptr<PutDeliveryResponse> LogisticsSupplierPorts::PutDelivery(const PutDeliveryRequest &body)
{
    return soap::TakeAs<PutDeliveryResponse>(call("PutDelivery", body));
}

std::unique_ptr<GetDeliveryConfirmResponse>
LogisticsSupplierPorts::GetDeliveryConfirm(const GetDeliveryConfirmRequest &body)
{
    return soap::TakeAs<GetDeliveryConfirmResponse>(call("GetDeliveryConfirm", body));
}

std::unique_ptr<GetInvoiceResponse> FinancialCustomerPorts::GetInvoice(const GetInvoiceRequest &body)
{
    return soap::TakeAs<GetInvoiceResponse>(call("GetInvoice", body));
}

std::unique_ptr<GetInvoiceResponse> FinancialSupplierPorts::GetInvoice(const GetInvoiceRequest &body)
{
    return soap::TakeAs<GetInvoiceResponse>(call("GetInvoice", body));
}

std::unique_ptr<PutInvoiceResponse> FinancialSupplierPorts::PutInvoice(const PutInvoiceRequest &body)
{
    return soap::TakeAs<PutInvoiceResponse>(call("PutInvoice", body));
}

std::unique_ptr<PutOrderResponse> CommercialCustomerPorts::PutOrder(const PutOrderRequest &body)
{
    return soap::TakeAs<PutOrderResponse>(call("PutOrder", body));
}

std::unique_ptr<GetOrderResponseResponse>
CommercialCustomerPorts::GetOrderResponse(const GetOrderResponseRequest &body)
{
    return soap::TakeAs<GetOrderResponseResponse>(call("GetOrderResponse", body));
}

std::unique_ptr<GetOrderResponse> CommercialSupplierPorts::GetOrder(const GetOrderRequest &body)
{
    return soap::TakeAs<GetOrderResponse>(call("GetOrder", body));
}

// Works from the table and does not look at g_initCount, so a second call with the same registries
// repeats the registrations.
void RegisterEDIbulbBindings(soap::TInvokableClassRegistry &interfaces, soap::TRemotableTypeRegistry &types)
{
    for (const TPortRegistration &r : portRegistrations()) {
        interfaces.RegisterInterface(*r.Port, EDIbulbNamespaceBase + QLatin1String(r.Namespace));
        // A row without an action registers an empty text, here for FinancialCustomerPorts. In the
        // other rows %operationName% goes into the registry as it stands.
        interfaces.RegisterDefaultSOAPAction(*r.Port, r.Action ? EDIbulbServiceBase + QLatin1String(r.Action)
                                                               : QString());
        // FinancialCustomerPorts has false here and gets neither option.
        if (r.DocumentLiteral) {
            interfaces.RegisterInvokeOptions(*r.Port, soap::ioDocument);
            interfaces.RegisterInvokeOptions(*r.Port, soap::ioLiteral);
        }
    }
    RegisterTypesBatch1(types);
    RegisterTypesBatch2(types);
    RegisterTypesBatch3(types);
    RegisterTypesBatch4(types);
    RegisterTypesBatch5(types);
    RegisterTypesBatch6(types);
    RegisterTypesBatch7(types);
    RegisterTypesBatch8(types);
    RegisterTypesBatch9(types);
    RegisterTypesBatch10(types);
    RegisterTypesBatch11(types);
    RegisterTypesBatch12(types);
}

void RegisterEDIbulbBindings()
{
    // The first call finds 0, sets -1 and registers; the second finds -1 and returns. The count
    // changes before the work starts, so a nested call would return too.
    if (g_initCount < 0) return;
    --g_initCount;
    RegisterEDIbulbBindings(soap::InvRegistry(), soap::RemTypeRegistry());
}

void FinalizeEDIbulbBindings()
{
    // Raises -1 back to 0, after which RegisterEDIbulbBindings would register again. At 0 nothing
    // happens, so the count does not rise above 0.
    if (g_initCount < 0) ++g_initCount;
}
