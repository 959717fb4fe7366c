/*
 * Pins down the status text of trade documents, in which the first five character positions carry
 * one group of flags each and a digit tells which flag of the group is set. A table of flags
 * drives a round trip: NewStatusStr writes a flag, GetKBstatus reads it back, and clearing it must
 * leave blanks. Further tables cover short, overlong and malformed texts, the text shown for the
 * send state, and where StatusImagePlacements puts images in a cell. The last test checks the
 * image list itself.
 */
#include "trade/AflevDM.h"
#include "trade/StatusImageList.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QString Blanks10 = QStringLiteral("          ");

// Flags may share a position but not a digit there, because a group holds one character: writing
// svEKBsent over svEKBoutbox replaces the '1' at position 2 by '2'.
struct Position
{
    TKBstatusvalue value;
    int position;
    char digit;
};

// Every flag with the group position and the digit it writes.
const Position Positions[] = {
    {svPrinted, 1, '1'},
    {svEKBoutbox, 2, '1'},
    {svEKBoutbox_ConfirmReply, 2, '7'},
    {svEKBsent, 2, '2'},
    {svEKBfail, 2, '3'},
    {svEKBconfirmed, 2, '4'},
    {svEKBconfirmerror, 2, '5'},
    {svEKBdeleteconfirmed, 2, '6'},
    {svEKBtest, 3, '1'},
    {svEKBsentoriginal, 4, '1'},
    {svEKBsentreplace, 4, '2'},
    {svEKBsentdelete, 4, '3'},
    {svEKBreceivedoriginal, 5, '1'},
    {svEKBreceivedcorrected, 5, '2'},
    {svEKBreceivedreplaced, 5, '3'},
    {svEKBreceiveddeleted, 5, '4'},
};

} // namespace

TEST(StatusFlags, EveryFlagWritesItsDigitAtItsPositionAndReadsBack)
{
    for (const Position &p : Positions) {
        SCOPED_TRACE(p.value);
        QString expected = Blanks10;
        // Positions count from 1 and string indexes from 0: svEKBsent has position 2, so index 1
        // gets its '2' and the text becomes a blank, a 2 and eight blanks.
        expected[p.position - 1] = QLatin1Char(p.digit);
        const QString written = TAflevDMod::NewStatusStr(QString(), p.value, true);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(TAflevDMod::GetKBstatus(written), TKBstatus({p.value}));
        // Cleared again, the group is blank and nothing is set.
        const QString cleared = TAflevDMod::NewStatusStr(written, p.value, false);
        EXPECT_EQ(cleared, Blanks10);
        EXPECT_TRUE(TAflevDMod::GetKBstatus(cleared).IsEmpty());
    }
}

TEST(StatusFlags, NewStatusStrKeepsTheOtherGroupsAndTheLength)
{
    struct Case
    {
        const char *old;
        TKBstatusvalue value;
        bool on;
        const char *expected;
    };
    // A text shorter than ten characters is padded to ten, a longer one keeps its length. Setting
    // svEKBsent in "1711" replaces the 7 at position 2 and leaves the other groups, so "1211" and
    // six blanks come out.
    const Case cases[] = {
        {"", svEKBoutbox, true, " 1        "},
        {"1", svEKBsent, true, "12        "},
        {" 1", svEKBsent, false, "          "}, // clearing any value empties the group
        {"1711", svEKBsent, true, "1211      "},
        {"1711", svEKBtest, false, "17 1      "},
        {"123456789012", svPrinted, false, " 23456789012"},
        {"12345678901", svEKBreceiveddeleted, true, "12344678901"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.old);
        EXPECT_EQ(TAflevDMod::NewStatusStr(QString::fromLatin1(c.old), c.value, c.on),
                  QString::fromLatin1(c.expected));
    }
}

TEST(StatusFlags, GetKBstatusReadsBlanksAndZerosAsUnsetAndNeverRaises)
{
    struct Case
    {
        const char *text;
        TKBstatus expected;
    };
    // A bad character costs its own group and no other: in "1-1?3" the '-' and '?' read as unset,
    // while positions 1, 3 and 5 still count.
    const Case cases[] = {
        {"", {}},
        {"          ", {}},
        {"0000000000", {}},
        {"  1", {svEKBtest}},
        {"1711", {svPrinted, svEKBoutbox_ConfirmReply, svEKBtest, svEKBsentoriginal}},
        {" 8", {}},
        {" 9", {}},
        {"2", {}},     // position 1 counts only with "1"
        {"  2", {}},   // as does position 3
        {"   4", {}},  // no sent kind 4
        {"    5", {}}, // no received kind 5
        {"    2", {svEKBreceivedcorrected}},
        {" x", {}}, // not a digit: nothing of that group
        {"1-1?3", {svPrinted, svEKBtest, svEKBreceivedreplaced}},
        {"1 1 3", {svPrinted, svEKBtest, svEKBreceivedreplaced}},
        {"          1", {}}, // beyond position 10
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TAflevDMod::GetKBstatus(QString::fromLatin1(c.text)).Bits(), c.expected.Bits());
    }
}

TEST(StatusFlags, SendStateTexts)
{
    // The text follows position 2 alone: "1 111" has four other groups set but a blank there, so
    // it gives no text. The digits 6 and 7 are known flags that have no text.
    const std::pair<const char *, const char *> cases[] = {
        {" 1", "In postbus"},
        {" 2", "Verzonden"},
        {" 3", "Zenden mislukt"},
        {" 4", "Ontvangst bevestigd"},
        {" 5", "Foutmelding in bevestiging"},
        {" 6", ""},
        {" 7", ""},
        {"", ""},
        {"1 111", ""},
    };
    for (const auto &[status, text] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(TAflevDMod::GetKBstatusString(QString::fromLatin1(status)), QString::fromUtf8(text));
    }
}

TEST(StatusFlags, ImagePlacementsInACell)
{
    const QRect cell(10, 20, 100, 24);
    const QSize image(16, 16);
    const int top = 24; // 20 + (24 - 16) / 2

    EXPECT_TRUE(TAflevDMod::StatusImagePlacements(cell, QVariant(), image).isEmpty());
    EXPECT_TRUE(
        TAflevDMod::StatusImagePlacements(cell, QVariant(QMetaType(QMetaType::QString)), image).isEmpty());
    // The sent kind is not drawn.
    EXPECT_TRUE(TAflevDMod::StatusImagePlacements(cell, QStringLiteral("   1"), image).isEmpty());

    const QList<TStatusImagePlacement> drawn =
        TAflevDMod::StatusImagePlacements(cell, QStringLiteral("1 1 3"), image);
    // With the cell's left edge at 10, the offsets are 2, 42 and 62. The received image has no
    // fixed place: alone it stands at offset 42, as the table below shows, but here the test image
    // takes that spot.
    const QList<TStatusImagePlacement> expected = {
        {0, QPoint(12, top)}, {12, QPoint(52, top)}, {9, QPoint(72, top)}};
    EXPECT_EQ(drawn, expected);

    struct Case
    {
        const char *status;
        int image;
        int offset;
    };
    const Case single[] = {
        {" 1", 2, 22}, {" 2", 3, 22},  {" 3", 5, 22},    {" 4", 4, 22},     {" 5", 6, 22},
        {" 6", 7, 22}, {" 7", 13, 22}, {"    1", 8, 42}, {"    2", 11, 42}, {"    4", 15, 42},
    };
    for (const Case &c : single) {
        SCOPED_TRACE(c.status);
        // Offset 22 holds although position 1 is blank in these texts, so an unset printed flag
        // leaves its gap open.
        const QList<TStatusImagePlacement> one = {{c.image, QPoint(10 + c.offset, top)}};
        EXPECT_EQ(TAflevDMod::StatusImagePlacements(cell, QString::fromLatin1(c.status), image), one);
    }

    // A cell lower than the image: the images start at its top edge.
    const QList<TStatusImagePlacement> low =
        TAflevDMod::StatusImagePlacements(QRect(0, 5, 80, 10), QStringLiteral("1"), image);
    // Centring would give 5 + (10 - 16) / 2 = 2, above the cell, so the expected top is the cell's
    // own 5. The assert comes first because first() needs a non-empty list.
    ASSERT_EQ(low.size(), 1);
    EXPECT_EQ(low.first().TopLeft, QPoint(2, 5));
}

TEST(StatusFlags, SixteenDistinctImages)
{
    TStatusImageList images;
    ASSERT_EQ(images.Count(), 16);
    for (int i = 0; i < images.Count(); ++i) {
        SCOPED_TRACE(i);
        const QImage &img = images.Image(i);
        EXPECT_EQ(img.size(), QSize(16, 16));
        bool painted = false;
        // The search ends at the first pixel that is not fully transparent, so an image fails here
        // if it is blank throughout.
        for (int y = 0; y < img.height() && !painted; ++y)
            for (int x = 0; x < img.width() && !painted; ++x)
                painted = qAlpha(img.pixel(x, y)) > 0;
        EXPECT_TRUE(painted);
        // Comparing with the earlier images alone still covers each pair once. QImage compares by
        // content, so two separate but equal pictures would fail.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(img, images.Image(j)) << "image " << j;
    }
}
