#pragma once
// The stored layout of a grid view: column order, widths and visibility,
// band visibility, sorting, grouping, the find text and the summaries.
//
// File form (UTF-8, one "key=value" a line; in values "\\" stands for a
// backslash, "\n" and "\r" for line breaks):
//
//   [Grid]
//   Version=1
//   FindText=tul
//   Summaries=1
//   [Column0]            one section per column, in any order
//   Name=Koopbriefnr     the column's name in the view
//   Position=1           place among the columns, from 0
//   Width=70
//   Visible=1
//   [Band0]              by declaration index; Caption guards against a changed table
//   Caption=Debug
//   Visible=0
//   [Sort0]              sorted columns in order of precedence
//   Column=ORDERDATETIME
//   Order=Descending
//   [Group0]             grouped columns, outermost first
//   Column=AGENTNAME
//   Order=Ascending
//   [Summary0]
//   Column=Koopbriefnr
//   Kind=Count           None, Count, Sum, Average, Min, Max
//   Format=0 brieven
//   Place=Footer         Footer, GroupFooter, GroupRow

#include "platform/grid/GridTypes.h"

#include <QByteArray>
#include <QList>
#include <optional>

struct TGridColumnLayout
{
    QString name;
    int position = -1;
    int width = -1;
    bool visible = true;
    friend bool operator==(const TGridColumnLayout &, const TGridColumnLayout &) = default;
};

struct TGridBandLayout
{
    int index = 0;
    QString caption;
    bool visible = true;
    friend bool operator==(const TGridBandLayout &, const TGridBandLayout &) = default;
};

struct TGridLayout
{
    QList<TGridColumnLayout> columns;
    QList<TGridBandLayout> bands;
    QList<TGridSortKey> sorting;
    QList<TGridSortKey> grouping;
    QString findText;
    bool hasSummaries = false; // false: the summaries of the view stay as they are
    QList<TGridSummaryDef> summaries;

    QByteArray toIni() const;
    // Empty when the text is no layout of this form.
    static std::optional<TGridLayout> fromIni(const QByteArray &text);
};
