/*
 * Checks the command behind the product codes button of the main window: it must open the codes on
 * the product of the current lot, or on the first code when the lot has none. The fixture puts a
 * cultivars module in the global DMod, and the test binds the command to a real main window. A
 * helper then clicks the button, reads the code the window stands on and closes it again.
 * Destroying the bound command must disable the button.
 */
#include "trade/ProductCodesCommand.h"
#include "TradeDb.h"

#include "core/QVaflevunit.h"
#include "cultivars/BROEIDm.h"
#include "cultivars/ProductCodesForm.h"
#include "platform/dataset/Field.h"
#include "trade/QVaflevTradeLink.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace {

class ProductCodesCommandTest : public TradeDbTest
{
protected:
    void TearDown() override
    {
        // The global goes first so that it never points at a destroyed module; the module goes
        // before the base takes down the database.
        DMod = nullptr;
        cultivars.reset();
        TradeDbTest::TearDown();
    }

    // The product code the window shows when it opens (and the one it was asked for); the
    // window is closed again.
    qint64 openedCode(QToolButton *button, qint64 *asked = nullptr)
    {
        // Neither a code nor the -1 for no code, so a window that never opens fails the
        // comparison.
        qint64 code = -2;
        // Queued before the click, because the click returns only once the window is closed.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TProductCodesForm *>(w); form && form->isVisible()) {
                    code = module().qryProductcodes->FieldByName(QStringLiteral("PRODUCTCODE"))->AsLargeInt();
                    if (asked) *asked = form->GotoPRODUCTCODE;
                    form->close();
                }
        });
        button->click();
        return code;
    }

    std::unique_ptr<TDMod> cultivars;
};

} // namespace

TEST_F(ProductCodesCommandTest, MainWindowOpensTheCodesOnTheCurrentLot)
{
    exec("UPDATE KBPARTIJEN SET PRODUCTCODE = 1002 WHERE ID = 11");
    cultivars = std::make_unique<TDMod>(conn, listSource.get());
    DMod = cultivars.get();
    cultivars->TradeProductCodes = {module().qryProductcodes, module().dsProductCodes, &module()};
    TQuivaneMainForm main;
    TQVaflevTradeLink link(main, listSource.get(), module());
    std::unique_ptr<QObject> command = BindProductCodesCommand(main, module());
    ASSERT_TRUE(main.ProductCodesSpeedButton->isEnabled());

    // Letter 1's first lot is product 1002; letter 3's lot has none: the first code.
    ASSERT_TRUE(module().qryKBrieven->Locate("ID", 1));
    ASSERT_TRUE(module().qryKBpartijen->Locate("ID", 11));
    EXPECT_EQ(CurrentLotProductCode(main, module()).toLongLong(), 1002);
    module().qryProductcodes->Open();
    // Moves off 1002, so that the result must come from the command.
    module().qryProductcodes->Last();
    EXPECT_EQ(openedCode(main.ProductCodesSpeedButton), 1002);
    ASSERT_TRUE(module().qryKBrieven->Locate("ID", 3));
    EXPECT_TRUE(CurrentLotProductCode(main, module()).isNull());
    module().qryProductcodes->Last();
    qint64 asked = 0;
    EXPECT_EQ(openedCode(main.ProductCodesSpeedButton, &asked), 1001);
    EXPECT_EQ(asked, -1);

    command.reset();
    EXPECT_FALSE(main.ProductCodesSpeedButton->isEnabled());
}
