#include "bindings/kre/KREPorts.h"

#include "EDIbulbNamespaces.h"
#include "bindings/kre/KRERegistration.h"
#include "platform/soap/PortCall.h"

namespace kre {

namespace {

const char *const kMethods[] = {"RegisterMerge",     "RegisterSplit",   "ValidateTrade",
                                "GetValidateList",   "RegisterImport",  "RegisterMixture",
                                "RegisterOperation", "RegisterTrade",   "RegisterCountryTradeQuantity",
                                "RegisterItem",      "ItemDeclarations"};

int g_initCount = 0;

} // namespace

const soap::TIntfMetaData KREPortType::MetaData{
    QUuid(QStringLiteral("{c5aae869-db96-96ff-848e-ef819a03e39b}")), "KREPortType", "KRE", kMethods,
    std::size(kMethods)};

QString TKREOperation::SOAPAction() const
{
    return EdibulbServiceNamespaceRoot + QLatin1String(Action);
}

QString KREMessageNamespace()
{
    return EdibulbXmlNamespaceRoot + QStringLiteral("/XML/KRE");
}

QString KREPortNamespace()
{
    return EdibulbServiceNamespaceRoot + QStringLiteral("/KRE/PortDefinitions");
}

const std::vector<TKREOperation> &KREOperations()
{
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
    for (const TKREOperation &op : KREOperations())
        actions += QLatin1Char('|') + op.SOAPAction();
    return actions;
}

KREPortType::KREPortType(soap::THTTPRIO &rio) : m_rio(rio)
{
    m_rio.Bind(MetaData);
}

std::unique_ptr<TradeResponse> KREPortType::RegisterTrade(const TradeRequest &body)
{
    return soap::TakeAs<TradeResponse>(call("RegisterTrade", body));
}

#define KRE_OPERATION(name)                                                                                  \
    std::unique_ptr<soap::TRemotable> KREPortType::name(const soap::TRemotable &body)                        \
    {                                                                                                        \
        return call(#name, body);                                                                            \
    }
KRE_OPERATION(RegisterMerge)
KRE_OPERATION(RegisterSplit)
KRE_OPERATION(ValidateTrade)
KRE_OPERATION(GetValidateList)
KRE_OPERATION(RegisterImport)
KRE_OPERATION(RegisterMixture)
KRE_OPERATION(RegisterOperation)
KRE_OPERATION(RegisterCountryTradeQuantity)
KRE_OPERATION(RegisterItem)
KRE_OPERATION(ItemDeclarations)
#undef KRE_OPERATION

std::unique_ptr<soap::TRemotable> KREPortType::call(const char *operation, const soap::TRemotable &body)
{
    const TKREOperation *op = nullptr;
    for (const TKREOperation &o : KREOperations())
        if (qstrcmp(o.Name, operation) == 0) op = &o;
    Q_ASSERT(op);
    return soap::CallPortOperation(m_rio, MetaData, QLatin1String(operation), body, KREMessageNamespace(),
                                   QLatin1String(op->Request), QLatin1String(op->Response));
}

} // namespace kre

void RegisterKREBindings(soap::TInvokableClassRegistry &interfaces, soap::TRemotableTypeRegistry &types)
{
    using namespace kre;
    interfaces.RegisterInterface(KREPortType::MetaData, KREPortNamespace());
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
    if (kre::g_initCount < 0) return;
    --kre::g_initCount;
    RegisterKREBindings(soap::InvRegistry(), soap::RemTypeRegistry());
}

void FinalizeKREBindings()
{
    if (kre::g_initCount < 0) ++kre::g_initCount;
}
