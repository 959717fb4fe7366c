/*
 * Checks the bookkeeping behind the binding classes' members: when an optional member counts as
 * set, how an empty or missing value appears in the XML, and when owned objects are freed. The
 * flag tests go through the Assign and Has methods or the member descriptors. The freeing tests
 * install DestroyLog, whose observer appends to one list shared by the whole file, so a second log
 * would clear the first one's record.
 */
#include "BindingFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace EdibulbTest;

namespace {

// At file scope because the observer is a plain function with no object of its own. The entries
// point at freed objects, so they may be compared but not dereferenced.
std::vector<const soap::TRemotable *> g_destroyed;
void recordDestroyed(const soap::TRemotable *obj)
{
    g_destroyed.push_back(obj);
}

// Records the order in which remotable objects are freed while alive.
class DestroyLog
{
public:
    // The list is cleared before the observer goes in, so frees recorded by an earlier test do not
    // show up here.
    DestroyLog() { g_destroyed.clear(), m_prev = soap::TRemotable::SetDestroyObserver(&recordDestroyed); }
    ~DestroyLog() { soap::TRemotable::SetDestroyObserver(m_prev); }
    const std::vector<const soap::TRemotable *> &order() const { return g_destroyed; }

private:
    soap::TRemotable::DestroyObserver m_prev;
};

} // namespace

TEST(EdibulbMembers, NewObjectsOfEveryClassHaveEveryFlagDown)
{
    for (const auto &t : EDIbulbTypes()) {
        if (t.Info->Kind != soap::TTypeKind::Class) continue;
        const auto obj = t.Info->Class->Create();
        for (const soap::TClassInfo *c = t.Info->Class; c; c = c->Parent)
            for (std::size_t i = 0; i < c->MemberCount; ++i) {
                const soap::TMemberInfo &m = c->Members[i];
                EXPECT_EQ(m.Access->isStored(*obj), !m.Optional) << t.Info->Name << '.' << m.Name;
                // Every accessor is called on every member whatever its kind, so each must give a
                // neutral value for kinds it does not serve.
                EXPECT_EQ(m.Access->object(*obj), nullptr);
                EXPECT_EQ(m.Access->itemCount(*obj), 0u);
                EXPECT_EQ(m.Access->ordinal(*obj), 0);
                EXPECT_TRUE(m.Access->text(*obj).isEmpty());
                EXPECT_TRUE(m.Access->bytes(*obj).isEmpty());
                EXPECT_FALSE(m.Access->boolean(*obj));
            }
    }
}

TEST(EdibulbMembers, AssigningAnEmptyValueRaisesTheFlag)
{
    AgentPartyType party;
    party.AssignName_(nullptr);
    party.AssignAdditionalID({});
    IDType id;
    id.AssignschemeID(QString());
    EXPECT_TRUE(party.HasName_());
    EXPECT_TRUE(party.HasAdditionalID());
    EXPECT_FALSE(party.HasTaxID());
    EXPECT_TRUE(id.HasschemeID());

    // Written: the empty name as nil, the empty array as nothing, the empty attribute as "".
    const QString xml = Bare(Write(party));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Name xsi:nil=\"true\"/>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("AdditionalID")));
    EXPECT_TRUE(Bare(Write(id)).contains(QStringLiteral("<IDType schemeID=\"\"></IDType>")));
}

TEST(EdibulbMembers, RequiredMembersAreAlwaysWrittenAndMissingObjectsAsNil)
{
    HeaderType header; // nothing set
    const QByteArray xml = Write(header);
    EXPECT_TRUE(Bare(xml).endsWith(QStringLiteral(
        "<HeaderType><MessageID xsi:nil=\"true\"/><MessageDateTime xsi:nil=\"true\"/></HeaderType>\n")));

    // Read back, a nil element leaves its member empty.
    const auto back = Read<HeaderType>(xml);
    EXPECT_EQ(back->FMessageID, nullptr);
    EXPECT_FALSE(back->HasUserName());
}

TEST(EdibulbMembers, DestructorFreesArraysThenMembersInDeclarationOrder)
{
    DestroyLog log;
    auto party = Make<AgentPartyType>();
    Array_Of_IDType2 additional;
    additional.push_back(Id(QStringLiteral("A")));
    additional.push_back(nullptr);
    additional.push_back(Id(QStringLiteral("B")));
    // Moving the arrays and pointers hands over ownership without moving the objects, so these
    // addresses stay valid for the comparison.
    const soap::TRemotable *a = additional[0].get();
    const soap::TRemotable *b = additional[2].get();
    party->AssignAdditionalID(std::move(additional));
    Array_Of_TradeContactType contacts;
    contacts.push_back(Make<TradeContactType>());
    const soap::TRemotable *contact = contacts[0].get();
    party->AssignDefinedTradeContact(std::move(contacts));
    party->FPrimaryID = Id(QStringLiteral("P"));
    const soap::TRemotable *primary = party->FPrimaryID.get();
    party->AssignName_(Text2(QStringLiteral("N")));
    const soap::TRemotable *name = party->FName_.get();
    const soap::TRemotable *root = party.get();

    const long before = soap::TRemotable::LiveCount();
    party.reset();
    // The null between A and B is not reported, and the party itself comes last; that gives six
    // frees, matching the drop in the live count.
    EXPECT_EQ(log.order(), (std::vector<const soap::TRemotable *>{a, b, contact, primary, name, root}));
    EXPECT_EQ(soap::TRemotable::LiveCount(), before - 6);
}

TEST(EdibulbMembers, ReplacingAMemberFreesWhatItHeld)
{
    DestroyLog log;
    GetRequestDetailsType details;
    details.AssignMutationDateTime(Make<DateTimeType>());
    const soap::TRemotable *first = details.FMutationDateTime.get();
    details.AssignMutationDateTime(Make<DateTimeType>());
    // Filling the empty member freed nothing; only the second assignment did, and its new object
    // is still alive.
    EXPECT_EQ(log.order(), std::vector<const soap::TRemotable *>{first});

    Array_Of_ReferencedDocumentType x;
    x.push_back(Make<ReferencedDocumentType>());
    const soap::TRemotable *inX = x[0].get();
    details.AssignReferencedDocument(std::move(x));
    // Assigning an empty array also frees the items of the old one; back() is used below because
    // the log already starts with first.
    details.AssignReferencedDocument({});
    EXPECT_EQ(log.order().back(), inX);
    EXPECT_TRUE(details.FReferencedDocument.empty());
}
