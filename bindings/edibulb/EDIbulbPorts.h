#pragma once
// The six EDIbulb port interfaces, their ten operations and the binding's
// start-up registration.

#include "bindings/edibulb/EDIbulbForward.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/InvokeRegistry.h"
#include "platform/soap/TypeRegistry.h"

#include <QString>

#include <memory>
#include <vector>

// One operation of a port: its request and response classes by XML name in
// the message namespace of its area.
struct TEDIbulbOperation
{
    const soap::TIntfMetaData *Port;
    const char *Name;
    const char *Request;
    const char *Response;
    const char *Area; // the message namespace after EDIbulbNamespaceBase
    bool Called;      // used by the exchange

    QString Namespace() const;
};

// A port bound to a client. An operation takes the request object of its request
// class (the caller keeps it) and returns a new object of its response class.
class TEDIbulbPort
{
public:
    TEDIbulbPort(soap::THTTPRIO &rio, const soap::TIntfMetaData &port);
    soap::THTTPRIO &Client() const { return m_rio; }

protected:
    std::unique_ptr<soap::TRemotable> call(const char *operation, const soap::TRemotable &body);

private:
    soap::THTTPRIO &m_rio;
    const soap::TIntfMetaData &m_port;
};

class LogisticsCustomerPorts : public TEDIbulbPort
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit LogisticsCustomerPorts(soap::THTTPRIO &rio) : TEDIbulbPort(rio, MetaData) {}
    std::unique_ptr<GetDeliveryResponse> GetDelivery(const GetDeliveryRequest &body);
    std::unique_ptr<PutDeliveryConfirmResponse> PutDeliveryConfirm(const PutDeliveryConfirmRequest &body);
};

class LogisticsSupplierPorts : public TEDIbulbPort
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit LogisticsSupplierPorts(soap::THTTPRIO &rio) : TEDIbulbPort(rio, MetaData) {}
    std::unique_ptr<PutDeliveryResponse> PutDelivery(const PutDeliveryRequest &body);
    std::unique_ptr<GetDeliveryConfirmResponse> GetDeliveryConfirm(const GetDeliveryConfirmRequest &body);
};

class FinancialCustomerPorts : public TEDIbulbPort
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit FinancialCustomerPorts(soap::THTTPRIO &rio) : TEDIbulbPort(rio, MetaData) {}
    std::unique_ptr<GetInvoiceResponse> GetInvoice(const GetInvoiceRequest &body);
};

class FinancialSupplierPorts : public TEDIbulbPort
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit FinancialSupplierPorts(soap::THTTPRIO &rio) : TEDIbulbPort(rio, MetaData) {}
    std::unique_ptr<GetInvoiceResponse> GetInvoice(const GetInvoiceRequest &body);
    std::unique_ptr<PutInvoiceResponse> PutInvoice(const PutInvoiceRequest &body);
};

class CommercialCustomerPorts : public TEDIbulbPort
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit CommercialCustomerPorts(soap::THTTPRIO &rio) : TEDIbulbPort(rio, MetaData) {}
    std::unique_ptr<GetOrderResponseResponse> GetOrderResponse(const GetOrderResponseRequest &body);
    std::unique_ptr<PutOrderResponse> PutOrder(const PutOrderRequest &body);
};

class CommercialSupplierPorts : public TEDIbulbPort
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit CommercialSupplierPorts(soap::THTTPRIO &rio) : TEDIbulbPort(rio, MetaData) {}
    std::unique_ptr<GetOrderResponse> GetOrder(const GetOrderRequest &body);
};

// The six ports in registration order, and the ten operations in port order.
const std::vector<const soap::TIntfMetaData *> &EDIbulbPorts();
const std::vector<TEDIbulbOperation> &EDIbulbOperations();

// The start-up of the binding: the ports, then the twelve type batches, into
// the program's registries; runs once (a second call returns at once).
void RegisterEDIbulbBindings();
// The matching shut-down step: restores the run-once guard, unregisters nothing.
void FinalizeEDIbulbBindings();
// The same steps into given registries, unguarded.
void RegisterEDIbulbBindings(soap::TInvokableClassRegistry &interfaces, soap::TRemotableTypeRegistry &types);
