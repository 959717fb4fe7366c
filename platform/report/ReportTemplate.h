#pragma once
// Report templates as XML of our own, one element per band and object:
//
//   <QuivaneReport version="1" name="Cultivars" title="Cultivarlijst">
//     <Page paper="A4" orientation="portrait" leftMargin="10" topMargin="10" rightMargin="10"
//     bottomMargin="10"/> <Options firstPageHeader="true" lastPageFooter="true" printIfEmpty="true"/>
//     <Variables><Variable name="Kop" value="'Lijst ''A'''"/></Variables>
//     <PageHeaderBand name="Header" height="8">
//       <Text name="Caption" left="0" top="0" width="60" height="5" fontSize="12"
//       bold="true">Cultivars</Text>
//     </PageHeaderBand>
//     <MasterDataBand name="Data" height="5" dataSet="cd" child="Extra">
//       <FieldText name="Naam" left="0" top="0" width="60" height="5" field="CULTIVAR"/>
//       <ExpressionText name="Regel" left="60" top="0" width="60" height="5">[cd."ID"] van
//       [Kop]</ExpressionText>
//     </MasterDataBand>
//     ...
//   </QuivaneReport>
//
// Bands: TitleBand, PageHeaderBand, ColumnHeaderBand, MasterDataBand, ChildBand, DetailHeaderBand,
// DetailDataBand, DetailFooterBand, SummaryBand, PageFooterBand. Objects: Text, FieldText,
// ExpressionText, SystemText (kind="page|pages|pageOfPages|date|time|dateTime|title", the text a
// prefix), Line, Rectangle, Image (base64 bytes as its text, or dataSet/field). Lengths in
// millimetres with a decimal point. Bands and objects may carry printIf="[not] operand [op value]"
// (operand a variable or dataset."FIELD"), joined by "and" / "or"; data bands copies="n | variable |
// dataset."FIELD"". A master data band may have several detail data bands: each prints per detail record.
#include "platform/report/Report.h"

#include <QByteArray>
#include <QHash>
#include <memory>
#include <utility>
#include <vector>

struct TReportTemplate
{
    QString name;
    TPageSetup page;
    TReportOptions options;
    std::vector<std::unique_ptr<TReportBand>> bands;
    std::vector<std::pair<QString, QString>> variables; // name, expression
    QHash<QString, QVariant> values;                    // upper-case name -> parsed value
};

// Reads a template; throws EReportError ("Error RPT 2" for a FastReport file, 3 for anything
// that is not our XML, 4/5/6 for unknown bands, objects and bad values, 10 for a bad variable).
TReportTemplate ReadReportTemplate(const QByteArray &xml, const QString &sourceName);
QByteArray WriteReportTemplate(const TReport &report,
                               const std::vector<std::pair<QString, QString>> &variables);
