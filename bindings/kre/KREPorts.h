#pragma once
// The KRE port, its eleven operations and the binding's start-up registration.

#include "bindings/kre/KREMessages.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/InvokeRegistry.h"
#include "platform/soap/TypeRegistry.h"

#include <QString>

#include <memory>
#include <vector>

namespace kre {

// One operation of the port: its request and response by XML name in the KRE
// message namespace, and its SOAP action after EdibulbServiceNamespaceRoot.
struct TKREOperation
{
    const char *Name;
    const char *Request;
    const char *Response;
    const char *Action;

    QString SOAPAction() const;
};

// The KRE message namespace: EdibulbXmlNamespaceRoot + "/XML/KRE".
QString KREMessageNamespace();
// The port's namespace: EdibulbServiceNamespaceRoot + "/KRE/PortDefinitions".
QString KREPortNamespace();
// The eleven operations in method order.
const std::vector<TKREOperation> &KREOperations();
// The actions of all operations as one text, each preceded by "|".
QString KRESOAPActions();

// The port bound to a client. An operation takes the request object (the
// caller keeps it) and returns a new response object.
class KREPortType
{
public:
    static const soap::TIntfMetaData MetaData;
    explicit KREPortType(soap::THTTPRIO &rio);
    soap::THTTPRIO &Client() const { return m_rio; }

    std::unique_ptr<TradeResponse> RegisterTrade(const TradeRequest &body);

    std::unique_ptr<MergeResponse> RegisterMerge(const MergeRequest &body);
    std::unique_ptr<SplitResponse> RegisterSplit(const SplitRequest &body);
    std::unique_ptr<ValidateResponse> ValidateTrade(const ValidateRequest &body);
    // The two array responses: every child of the response element is one item.
    ValidateListResponse GetValidateList(const ValidateListRequest &body);
    ImportResponse RegisterImport(const ImportRequest &body);
    std::unique_ptr<RegisterMixtureResponse> RegisterMixture(const RegisterMixtureRequest &body);
    std::unique_ptr<OperationResponse> RegisterOperation(const OperationRequest &body);
    std::unique_ptr<CountryTradeQuantityResponse>
    RegisterCountryTradeQuantity(const CountryTradeQuantityRequest &body);
    std::unique_ptr<RegisterItemResponse> RegisterItem(const RegisterItemRequest &body);
    std::unique_ptr<ItemDeclarationsResponse> ItemDeclarations(const ItemDeclarationsRequest &body);

private:
    const TKREOperation &operation(const char *name) const;
    std::unique_ptr<soap::TRemotable> call(const char *operation, const soap::TRemotable &body);
    std::vector<std::unique_ptr<soap::TRemotable>> callItems(const char *operation,
                                                             const soap::TRemotable &body);

    soap::THTTPRIO &m_rio;
};

} // namespace kre

// The start-up of the binding: the port, then the nine type batches, into the
// program's registries, after the EDIbulb binding; runs once (a second call
// returns at once).
void RegisterKREBindings();
// The matching shut-down step: restores the run-once guard, unregisters nothing.
void FinalizeKREBindings();
// The same steps into given registries, unguarded.
void RegisterKREBindings(soap::TInvokableClassRegistry &interfaces, soap::TRemotableTypeRegistry &types);
