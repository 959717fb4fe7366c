#pragma once
// The print layout of a grid view: its shown bands and columns in order, each
// as wide as its texts need, fitted to the page width when they fit it and else
// split over pages across, with band and column captions on every page,
// group rows and group footers, the footer summaries and the cells' shown
// texts. The settings are the link's stored properties, so they can be kept
// in a file (paper, orientation, margins, grey shading, title and the three
// footer texts). Footer texts may hold "[Date & Time Printed]", "[Page #]"
// and "[Total Pages]".
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include "platform/grid/GridView.h"

class TGridReportLink : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Paper MEMBER Paper)
    Q_PROPERTY(bool Landscape MEMBER Landscape)
    Q_PROPERTY(double LeftMargin MEMBER LeftMargin)
    Q_PROPERTY(double TopMargin MEMBER TopMargin)
    Q_PROPERTY(double RightMargin MEMBER RightMargin)
    Q_PROPERTY(double BottomMargin MEMBER BottomMargin)
    Q_PROPERTY(bool GreyShading MEMBER GreyShading)
    Q_PROPERTY(QString ReportTitle MEMBER ReportTitle)
    Q_PROPERTY(QString FooterLeft MEMBER FooterLeft)
    Q_PROPERTY(QString FooterCenter MEMBER FooterCenter)
    Q_PROPERTY(QString FooterRight MEMBER FooterRight)
    Q_PROPERTY(double FontSize MEMBER FontSize)

public:
    explicit TGridReportLink(TGridView *grid = nullptr, QObject *parent = nullptr);

    // The settings a new link has.
    Q_INVOKABLE void restoreDefaults();

    TGridView *Grid() const { return m_grid; }
    void SetGrid(TGridView *grid) { m_grid = grid; }

    QString Paper;
    bool Landscape = false;
    double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10; // millimetres
    bool GreyShading = true;
    QString ReportTitle;
    QString FooterLeft, FooterCenter, FooterRight;
    double FontSize = 8; // points of the cells; captions the same, bold

    // The page as the settings give it (an unknown paper is A4).
    TPageSetup PageSetup() const;
    // Lays the grid out into pages (replacing what out held). Throws
    // EReportError when there is no grid.
    void BuildPages(TPreparedReport &out) const;
    // The pages of the last BuildPages through PreparedPages.
    TPreparedReport &PreparedPages() { return m_pages; }
    void Prepare() { BuildPages(m_pages); }

    // What the footer placeholders of date and time print; null: the moment of building.
    QDateTime PrintDateTime;

private:
    QPointer<TGridView> m_grid;
    TPreparedReport m_pages;
};
