// Reading an order page and writing a delivery with a large attachment,
// each against a plain QXmlStreamReader / QXmlStreamWriter pass.
//
// The message classes are described here in the shape of an order response
// (orders with header fields, parties and lines holding a product, a quantity
// and a price), so the benchmark times the run time alone.

#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"
#include "platform/soap/XSTypes.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <functional>

namespace {

// The registry and the plain writer both take this one namespace, so the two sides of the writing
// comparison work in the same namespace.
const QString kNs = QStringLiteral("urn:bench:order");

// Each class description stores the address of one instantiation, which makes an object of the
// concrete class and hands it back as the base type. T must be default constructible for this.
template <class T> std::unique_ptr<soap::TRemotable> create()
{
    return std::make_unique<T>();
}

// Declares the statics and the override that returns them. The statics are only declared here, so
// each class that uses the macro also needs a DEFINE line below, once its member table exists.
#define CLASS_INFO(T)                                                                                        \
    const soap::TClassInfo &classInfo() const override                                                       \
    {                                                                                                        \
        return ClassInfo;                                                                                    \
    }                                                                                                        \
    static const soap::TTypeInfo TypeInfo;                                                                   \
    static const soap::TClassInfo ClassInfo;

// A text value with an optional code attribute, used for nearly every leaf of the page, so the
// parts differ only in the element name their owner's table gives them.
class TText : public soap::TRemotable
{
public:
    QString FText;
    QString Fcode;
    bool Fcode_Specified = false;
    // Sets value and flag together, so a code that was set to an empty string stays distinct from
    // one that was never set. Writing Fcode directly would leave the flag false.
    void Assigncode(QString v)
    {
        Fcode = std::move(v);
        Fcode_Specified = true;
    }
    CLASS_INFO(TText)
};

class TProduct : public soap::TRemotable
{
public:
    std::unique_ptr<TText> FIndustryAssignedID, FName, FDescription;
    CLASS_INFO(TProduct)
};

// Every part is owned through a pointer that starts null; orderPage fills all of them, so each
// generated line has the same set of elements.
class TLine : public soap::TRemotable
{
public:
    std::unique_ptr<TText> FLineID;
    std::unique_ptr<TProduct> FProduct;
    std::unique_ptr<TText> FQuantity, FChargeAmount, FNote;
    CLASS_INFO(TLine)
};

class TOrder : public soap::TRemotable
{
public:
    std::unique_ptr<TText> FID, FIssueDateTime, FSellerID, FBuyerID;
    std::vector<std::unique_ptr<TLine>> FLine;
    CLASS_INFO(TOrder)
};

class TPage : public soap::TRemotable
{
public:
    std::vector<std::unique_ptr<TOrder>> FOrder;
    CLASS_INFO(TPage)
};

class TAttachment : public soap::TRemotable
{
public:
    std::unique_ptr<TText> FFileName;
    QByteArray FData;
    CLASS_INFO(TAttachment)
};

// The accessors bind a table row to a field at compile time. The one for the code also gets the
// flag and the setter, so storing a value through the setter marks it as specified.
const soap::TTextAccess<TText, &TText::FText> aText;
const soap::TTextAccess<TText, &TText::Fcode, &TText::Fcode_Specified, &TText::Assigncode> aCode;
const soap::TMemberInfo mText[] = {
    {"Text", soap::TMemberForm::Text, &soap::TypeInfoString, false, false, &aText},
    {"code", soap::TMemberForm::Attribute, &soap::TypeInfoString, true, false, &aCode},
};

// The class name is part of the generated identifier, for example aTLineFNote, which keeps fields
// with equal names in different classes apart. The tables below spell these names out. The
// semicolon is inside the macro.
#define OBJ(C, T, F) const soap::TObjectAccess<C, T, &C::F> a##C##F;
OBJ(TProduct, TText, FIndustryAssignedID)
OBJ(TProduct, TText, FName)
OBJ(TProduct, TText, FDescription)
OBJ(TLine, TText, FLineID)
OBJ(TLine, TProduct, FProduct)
OBJ(TLine, TText, FQuantity)
OBJ(TLine, TText, FChargeAmount)
OBJ(TLine, TText, FNote)
OBJ(TOrder, TText, FID)
OBJ(TOrder, TText, FIssueDateTime)
OBJ(TOrder, TText, FSellerID)
OBJ(TOrder, TText, FBuyerID)
OBJ(TAttachment, TText, FFileName)
#undef OBJ
const soap::TArrayAccess<TOrder, TLine, &TOrder::FLine> aLines;
const soap::TArrayAccess<TPage, TOrder, &TPage::FOrder> aOrders;
const soap::TBytesAccess<TAttachment, &TAttachment::FData> aData;

// The array descriptions hold just the address of the element's TypeInfo, so they may stand before
// DEFINE has defined it.
const soap::TTypeInfo tLines{"Array_Of_Line", soap::TTypeKind::DynArray, nullptr, nullptr, &TLine::TypeInfo};
const soap::TTypeInfo tOrders{"Array_Of_Order", soap::TTypeKind::DynArray, nullptr, nullptr,
                              &TOrder::TypeInfo};

// Covers members with both flags false. The macro takes the addresses itself, so pass the objects
// by name. Line and Order are written out in full because they have the last flag true and an
// array type.
#define EL(name, type, access)                                                                               \
    {                                                                                                        \
        name, soap::TMemberForm::Element, &type, false, false, &access                                       \
    }
const soap::TMemberInfo mProduct[] = {EL("IndustryAssignedID", TText::TypeInfo, aTProductFIndustryAssignedID),
                                      EL("Name", TText::TypeInfo, aTProductFName),
                                      EL("Description", TText::TypeInfo, aTProductFDescription)};
const soap::TMemberInfo mLine[] = {
    EL("LineID", TText::TypeInfo, aTLineFLineID), EL("Product", TProduct::TypeInfo, aTLineFProduct),
    EL("Quantity", TText::TypeInfo, aTLineFQuantity),
    EL("ChargeAmount", TText::TypeInfo, aTLineFChargeAmount), EL("Note", TText::TypeInfo, aTLineFNote)};
const soap::TMemberInfo mOrder[] = {EL("ID", TText::TypeInfo, aTOrderFID),
                                    EL("IssueDateTime", TText::TypeInfo, aTOrderFIssueDateTime),
                                    EL("SellerID", TText::TypeInfo, aTOrderFSellerID),
                                    EL("BuyerID", TText::TypeInfo, aTOrderFBuyerID),
                                    {"Line", soap::TMemberForm::Element, &tLines, false, true, &aLines}};
const soap::TMemberInfo mPage[] = {{"Order", soap::TMemberForm::Element, &tOrders, false, true, &aOrders}};
const soap::TMemberInfo mAttachment[] = {EL("FileName", TText::TypeInfo, aTAttachmentFFileName),
                                         EL("Data", soap::TypeInfoBytes, aData)};
#undef EL

} // namespace

// Put this after the member table, since std::size needs the complete array. TypeInfo and
// ClassInfo point at each other by address, so neither has to be initialised first. The stringised
// name keeps its leading T, which main skips when registering.
#define DEFINE(T, members)                                                                                   \
    const soap::TTypeInfo T::TypeInfo{#T, soap::TTypeKind::Class, &T::ClassInfo};                            \
    const soap::TClassInfo T::ClassInfo{                                                                     \
        &T::TypeInfo, nullptr, &create<T>, members, std::size(members), soap::TScalarKind::None};
DEFINE(TText, mText)
DEFINE(TProduct, mProduct)
DEFINE(TLine, mLine)
DEFINE(TOrder, mOrder)
DEFINE(TPage, mPage)
DEFINE(TAttachment, mAttachment)

namespace {

// Without a code the specified flag stays false, as for LineID and Description in the page below.
std::unique_ptr<TText> text(const QString &t, const char *code = nullptr)
{
    auto x = std::make_unique<TText>();
    x->FText = t;
    if (code) x->Assigncode(QString::fromLatin1(code));
    return x;
}

// Builds the input from its arguments alone, so equal sizes give the same content in each run. The
// page goes through the literal writer, which makes the reader's input depend on that writer and
// on the classes already being registered in reg.
QByteArray orderPage(int orders, int lines, soap::TRemotableTypeRegistry &reg)
{
    TPage page;
    for (int o = 0; o < orders; ++o) {
        auto order = std::make_unique<TOrder>();
        order->FID = text(QStringLiteral("KB%1").arg(100000 + o), "ON");
        order->FIssueDateTime = text(QStringLiteral("20260315101500+01:00"), "304");
        order->FSellerID = text(QStringLiteral("8712345000017"), "251");
        order->FBuyerID = text(QStringLiteral("8712345000024"), "251");
        for (int l = 0; l < lines; ++l) {
            auto line = std::make_unique<TLine>();
            line->FLineID = text(QString::number(l + 1));
            line->FProduct = std::make_unique<TProduct>();
            line->FProduct->FIndustryAssignedID = text(QStringLiteral("TU%1").arg(l * 7 + o), "VBN");
            line->FProduct->FName = text(QStringLiteral("Tulipa 'Ad Rem' 12/+"), "nl");
            line->FProduct->FDescription = text(QStringLiteral("Darwin hybride, rood met gele rand"));
            line->FQuantity = text(QStringLiteral("%1").arg(1000 + l * 25), "PCE");
            // The cents are padded to two digits: l = 3 gives 15.03, and l = 19 gives 31.19.
            line->FChargeAmount =
                text(QStringLiteral("%1.%2").arg(12 + l).arg(l % 100, 2, 10, QLatin1Char('0')), "EUR");
            // The ampersand and angle brackets must be escaped in XML, so each line also exercises
            // entity handling in writing and reading.
            line->FNote = text(QStringLiteral("Levering week 38 & 39 <afroep>"));
            order->FLine.push_back(std::move(line));
        }
        page.FOrder.push_back(std::move(order));
    }
    return soap::WriteLiteralXml(page, reg);
}

// Returns the shortest run in milliseconds, which leaves out runs slowed by other work on the
// machine. With runs at zero or below, f is not called and the result is 1e300.
double bestOf(int runs, const std::function<void()> &f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Results are added to a volatile so the compiler cannot drop the measured work as unused.
volatile qint64 g_sink = 0;

// The lower bound for reading: it tokenises the whole document and counts start elements without
// storing any content. The loop also ends on malformed input, because atEnd is true after an
// error.
void plainRead(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    qint64 n = 0;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement) ++n;
    g_sink = g_sink + n;
}

} // namespace

int main()
{
    // Registration comes before any reading or writing, as every call below is passed this
    // registry. Adding 1 to the name skips its first letter, so "TOrder" is registered as "Order".
    soap::TRemotableTypeRegistry reg;
    for (const soap::TClassInfo *c : {&TText::ClassInfo, &TProduct::ClassInfo, &TLine::ClassInfo,
                                      &TOrder::ClassInfo, &TPage::ClassInfo, &TAttachment::ClassInfo})
        reg.RegisterXSClass(*c, kNs, QLatin1String(c->name()), QLatin1String(c->name() + 1));

    std::printf("Reading an order page (literal reader vs plain QXmlStreamReader pass), best of 5\n");
    // The sizes run from 1,000 to 50,000 order lines, which shows whether the ratio holds as the
    // page grows. The goal is printed for 100 orders only, and missing it does not change the exit
    // code.
    for (const auto &[orders, lines] :
         {std::pair{100, 20}, std::pair{50, 20}, std::pair{500, 20}, std::pair{2500, 20}}) {
        // Built outside the clock, and both readers get the same bytes.
        const QByteArray xml = orderPage(orders, lines, reg);
        // The returned page is a temporary that ends with the statement, so its release is timed
        // as well.
        const double ours = bestOf(
            5, [&] { g_sink = g_sink + qint64(soap::ReadLiteralXml<TPage>(xml, reg)->FOrder.size()); });
        const double plain = bestOf(5, [&] { plainRead(xml); });
        std::printf("  %5d orders x %d lines (%6.1f MB): %8.2f ms vs %8.2f ms = %.2fx%s\n", orders, lines,
                    xml.size() / 1e6, ours, plain, ours / plain, orders == 100 ? "   (goal: within 3x)" : "");
    }

    std::printf(
        "Writing a delivery with a 5 MB attachment (literal writer vs toBase64 + QXmlStreamWriter)\n");
    TAttachment att;
    att.FFileName = text(QStringLiteral("nota-2026-0001.pdf"));
    att.FData.resize(5 * 1024 * 1024);
    // The fixed seed gives the same attachment bytes on every run.
    QRandomGenerator gen(7);
    for (char &c : att.FData)
        c = char(gen.generate());
    QByteArray written;
    // Kept outside the lambda because the size of the last document is printed below.
    const double ours = bestOf(5, [&] { written = soap::WriteLiteralXml(att, reg); });
    // The string for the plain writer is prepared before its clock starts. Its timed pass still
    // runs toBase64 once, so the encoding cost counts there, but the conversion to QString does
    // not.
    const QString encoded = soap::EncodeBase64(att.FData);
    const double plain = bestOf(5, [&] {
        const QByteArray b64 = att.FData.toBase64();
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("Attachment"));
        w.writeDefaultNamespace(kNs);
        w.writeTextElement(QStringLiteral("FileName"), QStringLiteral("nota-2026-0001.pdf"));
        w.writeTextElement(QStringLiteral("Data"), encoded);
        w.writeEndElement();
        w.writeEndDocument();
        // Using both sizes keeps the encoding and the written document from being optimised away.
        g_sink = g_sink + out.size() + b64.size();
    });
    // Sizes are in millions of bytes: base64 turns 5,242,880 bytes into 6,990,508 characters, so
    // expect about 7.0 here rather than 5.
    std::printf("  %.1f MB written: %8.2f ms vs %8.2f ms = %.2fx   (goal: within 2x)\n", written.size() / 1e6,
                ours, plain, ours / plain);
    return 0;
}
