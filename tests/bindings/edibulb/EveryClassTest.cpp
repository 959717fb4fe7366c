// Every class of the binding (710), through its descriptors: built with every optional
// member set, written, read back into an equal tree and freed without a leak.
#include "TreeTools.h"

#include <gtest/gtest.h>

using namespace EdibulbTest;

TEST(EdibulbEveryClass, WrittenAndReadBackEqualAndFreed)
{
    int classes = 0;
    for (const auto &t : EDIbulbTypes()) {
        if (t.Info->Kind != soap::TTypeKind::Class) continue;
        ++classes;
        const soap::TClassInfo &cls = *t.Info->Class;
        SCOPED_TRACE(t.Info->Name);
        const long alive = soap::TRemotable::LiveCount();
        {
            TreeFiller filler;
            const auto original = filler.Make(cls, QString::fromLatin1(t.Info->Name));
            for (const soap::TClassInfo *c : ClassChain(cls))
                for (std::size_t i = 0; i < c->MemberCount; ++i)
                    EXPECT_TRUE(c->Members[i].Access->isStored(*original)) << c->Members[i].Name;
            const QByteArray xml = Write(*original);
            const auto back = soap::ReadLiteralXml(xml, cls, Registry());
            EXPECT_EQ(TreeDifference(original.get(), back.get()).toStdString(), "");
            EXPECT_EQ(Write(*back), xml);
        }
        EXPECT_EQ(soap::TRemotable::LiveCount(), alive) << "objects left alive";
    }
    EXPECT_EQ(classes, 710);
}
