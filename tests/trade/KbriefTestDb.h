/*
 * Gives each test a purchase-letter window on the test database and takes it down afterwards.
 * Opening a letter moves the module's letter query onto the window's edit transaction, and closing
 * hands it back and rolls that transaction back, so unsaved edits do not last. A test that opens a
 * second letter closes the first before it, and TearDown closes what is still open.
 */
#pragma once
#include "TradeDb.h"
#include "WindowChild.h"

#include "platform/fb/FbStatement.h"
#include "trade/KbriefUnit.h"
#include "trade/TradeTexts.h"

#include <memory>

// The trade test database with the purchase-letter window on its module.
class KbriefDbTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        // The keys are removed before the window is built, so it starts from the defaults and not
        // from values an earlier test stored.
        for (const char *key :
             {"KB_FilterVoorraad", "KBlegend", "NewKBPCopyConditionsFromFirst", "ActiveEANcomOnly",
              "StdVerkPrijsEenhCode", "ShowOldSizes", "AutoInvulKBriefNr", "AllowKBriefNrChange", "GLN"})
            settings.DeleteValue(QLatin1String(key));
        form = std::make_unique<TKbriefForm>(module(), nullptr, &settings);
    }

    void TearDown() override
    {
        if (form) closeForm();
        form.reset();
        TradeDbTest::TearDown();
    }

    // Opens the letter in the window's transaction as the edit flow does.
    void openLetter(qint64 id, bool allowEdit = true)
    {
        TAflevDMod &m = module();
        Set_In_or_Verk_Kbrieven(m, mainForm.tab);
        ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), id)) << id;
        m.qryKBrieven->SetTransaction(&form->EditKbriefFDTransaction());
        if (!form->EditKbriefFDTransaction().isActive()) form->EditKbriefFDTransaction().start();
        // The refresh comes after the transaction has started, so the letter is read inside it.
        m.qryKBrieven->Refresh();
        form->SetKbriefType(mainForm.tab == 1 ? kbtInkoop : kbtVerkoop);
        form->SetAllowEditKoopbrief(allowEdit);
        form->FormShow();
    }

    // Closes the window and undoes its edits.
    void closeForm()
    {
        TAflevDMod &m = module();
        // A pending edit is cancelled before the query leaves the transaction the edit belongs to.
        if (m.qryKBrieven->State() != TDataSetState::dsBrowse && m.qryKBrieven->Active())
            m.qryKBrieven->Cancel();
        form->FormClose();
        m.qryKBrieven->UseAutoCommit();
        // The refresh that follows reads the letter as stored, without the edits undone here.
        if (form->EditKbriefFDTransaction().isActive()) form->EditKbriefFDTransaction().rollback();
        m.qryKBrieven->Refresh();
    }

    TField *lot(const char *name) const
    {
        return Child<TQuery>(*form, "qryEditKBpartijen")->FieldByName(QString::fromLatin1(name));
    }

    std::unique_ptr<TKbriefForm> form;
};
