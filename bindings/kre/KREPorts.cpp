/*
 * Describes the single KRE port by its metadata and operation table, registers it and sends its
 * operations through a bound client. A public method uses call for a single response object, or
 * callItems for the two array responses; both take the message names from the KREOperations row
 * found by name. Replies come back untyped, and soap::TakeAs or itemsAs gives them their class.
 * KRESOAPActions joins the action column of the same table for the registration. Start-up and
 * shut-down share a guard count of their own.
 */
#include "bindings/kre/KREPorts.h"

#include "EDIbulbNamespaces.h"
#include "bindings/kre/KRERegistration.h"
#include "platform/soap/PortCall.h"

namespace kre {

namespace {

// Same names in the same order as the rows of KREOperations. RegisterAllSOAPActions receives the
// actions in that row order, so keep the two lists in step.
const char *const kMethods[] = {"RegisterMerge",     "RegisterSplit",   "ValidateTrade",
                                "GetValidateList",   "RegisterImport",  "RegisterMixture",
                                "RegisterOperation", "RegisterTrade",   "RegisterCountryTradeQuantity",
                                "RegisterItem",      "ItemDeclarations"};

// 0 before registration, -1 after it. It lies in an unnamed namespace inside kre, so it is
// separate from the EDIbulb count of the same name.
int g_initCount = 0;

} // namespace

const soap::TIntfMetaData KREPortType::MetaData{
    QUuid(QStringLiteral("{c5aae869-db96-96ff-848e-ef819a03e39b}")), "KREPortType", "KRE", kMethods,
    std::size(kMethods)};

QString TKREOperation::SOAPAction() const
{
    // For RegisterMerge this gives the service root followed by /KRE/RegisterMerge_1p0.
    return EdibulbServiceNamespaceRoot + QLatin1String(Action);
}

QString KREMessageNamespace()
{
    // Messages start from the XML root, whereas the port namespace and the actions start from the
    // service root.
    return EdibulbXmlNamespaceRoot + QStringLiteral("/XML/KRE");
}

QString KREPortNamespace()
{
    return EdibulbServiceNamespaceRoot + QStringLiteral("/KRE/PortDefinitions");
}

const std::vector<TKREOperation> &KREOperations()
{
    // Message names do not follow from the operation name by one rule, so each row spells them
    // out: RegisterMerge uses MergeRequest, but RegisterMixture uses RegisterMixtureRequest.
    static const std::vector<TKREOperation> ops = {
        {"RegisterMerge", "MergeRequest", "MergeResponse", "/KRE/RegisterMerge_1p0"},
        {"RegisterSplit", "SplitRequest", "SplitResponse", "/KRE/RegisterSplit_1p0"},
        {"ValidateTrade", "ValidateRequest", "ValidateResponse", "/KRE/ValidateTrade_1p0"},
        {"GetValidateList", "ValidateListRequest", "ValidateListResponse", "/KRE/GetValidateList_1p0"},
        {"RegisterImport", "ImportRequest", "ImportResponse", "/KRE/RegisterImport_1p0"},
        {"RegisterMixture", "RegisterMixtureRequest", "RegisterMixtureResponse", "/KRCE/RegisterMixture_1p0"},
        {"RegisterOperation", "OperationRequest", "OperationResponse", "/KRE/RegisterOperation_1p0"},
        {"RegisterTrade", "TradeRequest", "TradeResponse", "/KRE/RegisterTrade_1p0"},
        {"RegisterCountryTradeQuantity", "CountryTradeQuantityRequest", "CountryTradeQuantityResponse",
         "/KRE/RegisterCountryTradeQuantity_1p0"},
        {"RegisterItem", "RegisterItemRequest", "RegisterItemResponse", "/KRE/RegisterItem_1p0"},
        {"ItemDeclarations", "ItemDeclarationsRequest", "ItemDeclarationsResponse",
         "/KRE/ItemDeclarations_1p0"},
    };
    return ops;
}

QString KRESOAPActions()
{
    QString actions;
    // The bar goes before each action, so the text also starts with one: actions A and B give
    // |A|B.
    for (const TKREOperation &op : KREOperations())
        actions += QLatin1Char('|') + op.SOAPAction();
    return actions;
}

// The client is held by reference and must outlive the port. It is bound here, before an operation
// can be called on the object.
KREPortType::KREPortType(soap::THTTPRIO &rio) : m_rio(rio)
{
    m_rio.Bind(MetaData);
}

std::unique_ptr<TradeResponse> KREPortType::RegisterTrade(const TradeRequest &body)
{
    return soap::TakeAs<TradeResponse>(call("RegisterTrade", body));
}

std::unique_ptr<MergeResponse> KREPortType::RegisterMerge(const MergeRequest &body)
{
    return soap::TakeAs<MergeResponse>(call("RegisterMerge", body));
}

std::unique_ptr<SplitResponse> KREPortType::RegisterSplit(const SplitRequest &body)
{
    return soap::TakeAs<SplitResponse>(call("RegisterSplit", body));
}

std::unique_ptr<ValidateResponse> KREPortType::ValidateTrade(const ValidateRequest &body)
{
    return soap::TakeAs<ValidateResponse>(call("ValidateTrade", body));
}

namespace {

// Gives each untyped item the class T. The vector is taken by value and its items are moved out,
// so ownership passes to the result. Order and count stay the same, and an empty reply gives an
// empty vector.
template <class T>
std::vector<std::unique_ptr<T>> itemsAs(std::vector<std::unique_ptr<soap::TRemotable>> items)
{
    std::vector<std::unique_ptr<T>> out;
    out.reserve(items.size());
    for (std::unique_ptr<soap::TRemotable> &item : items)
        out.push_back(soap::TakeAs<T>(std::move(item)));
    return out;
}

} // namespace

// The response is a list of items rather than one object, so this goes through callItems and not
// call.
ValidateListResponse KREPortType::GetValidateList(const ValidateListRequest &body)
{
    return itemsAs<ValidateListItem>(callItems("GetValidateList", body));
}

ImportResponse KREPortType::RegisterImport(const ImportRequest &body)
{
    // The items of an import reply are taken as TradeItem objects.
    return itemsAs<TradeItem>(callItems("RegisterImport", body));
}

std::unique_ptr<RegisterMixtureResponse> KREPortType::RegisterMixture(const RegisterMixtureRequest &body)
{
    return soap::TakeAs<RegisterMixtureResponse>(call("RegisterMixture", body));
}

std::unique_ptr<OperationResponse> KREPortType::RegisterOperation(const OperationRequest &body)
{
    return soap::TakeAs<OperationResponse>(call("RegisterOperation", body));
}

std::unique_ptr<CountryTradeQuantityResponse>
KREPortType::RegisterCountryTradeQuantity(const CountryTradeQuantityRequest &body)
{
    return soap::TakeAs<CountryTradeQuantityResponse>(call("RegisterCountryTradeQuantity", body));
}

std::unique_ptr<RegisterItemResponse> KREPortType::RegisterItem(const RegisterItemRequest &body)
{
    return soap::TakeAs<RegisterItemResponse>(call("RegisterItem", body));
}

std::unique_ptr<ItemDeclarationsResponse> KREPortType::ItemDeclarations(const ItemDeclarationsRequest &body)
{
    return soap::TakeAs<ItemDeclarationsResponse>(call("ItemDeclarations", body));
}

// Finds the row by comparing text. The names passed in are the literals of the methods above, and
// each must equal the Name of a row.
const TKREOperation &KREPortType::operation(const char *name) const
{
    for (const TKREOperation &o : KREOperations())
        if (qstrcmp(o.Name, name) == 0) return o;
    // Tells the compiler that the loop always returns. Getting here is undefined behaviour, so a
    // new method needs its row in KREOperations first.
    Q_UNREACHABLE();
}

std::unique_ptr<soap::TRemotable> KREPortType::call(const char *operation, const soap::TRemotable &body)
{
    // The parameter hides the method of the same name, so this-> is needed to reach the lookup.
    const TKREOperation &op = this->operation(operation);
    return soap::CallPortOperation(m_rio, MetaData, QLatin1String(operation), body, KREMessageNamespace(),
                                   QLatin1String(op.Request), QLatin1String(op.Response));
}

// Same lookup and arguments as call, but the reply comes back as a list of objects that the caller
// owns.
std::vector<std::unique_ptr<soap::TRemotable>> KREPortType::callItems(const char *operation,
                                                                      const soap::TRemotable &body)
{
    const TKREOperation &op = this->operation(operation);
    return soap::CallPortOperationItems(m_rio, MetaData, QLatin1String(operation), body,
                                        KREMessageNamespace(), QLatin1String(op.Request),
                                        QLatin1String(op.Response));
}

} // namespace kre

void RegisterKREBindings(soap::TInvokableClassRegistry &interfaces, soap::TRemotableTypeRegistry &types)
{
    using namespace kre;
    interfaces.RegisterInterface(KREPortType::MetaData, KREPortNamespace());
    // The eleven actions go in as one text, one per operation, where an EDIbulb port registers a
    // single default action.
    interfaces.RegisterAllSOAPActions(KREPortType::MetaData, KRESOAPActions());
    interfaces.RegisterInvokeOptions(KREPortType::MetaData, soap::ioDocument);
    interfaces.RegisterInvokeOptions(KREPortType::MetaData, soap::ioLiteral);
    RegisterKRETypesBatch1(types);
    RegisterKRETypesBatch2(types);
    RegisterKRETypesBatch3(types);
    RegisterKRETypesBatch4(types);
    RegisterKRETypesBatch5(types);
    RegisterKRETypesBatch6(types);
    RegisterKRETypesBatch7(types);
    RegisterKRETypesBatch8(types);
    RegisterKRETypesBatch9(types);
}

void RegisterKREBindings()
{
    // The first call lowers the count from 0 to -1 and registers; a later one finds -1 and leaves
    // the registries alone.
    if (kre::g_initCount < 0) return;
    --kre::g_initCount;
    RegisterKREBindings(soap::InvRegistry(), soap::RemTypeRegistry());
}

void FinalizeKREBindings()
{
    // Brings -1 back to 0 and leaves 0 as it is, so an extra call does not upset the guard.
    if (kre::g_initCount < 0) ++kre::g_initCount;
}
