#pragma once
// The note window's silent PDF export as other windows reach it: open a note's
// tables, export the open note as a PDF without showing anything, close the
// tables. The note window fills it when it is made.

#include <QString>

#include <functional>

struct TNotaPdfExporter
{
    // Opens the note with this ID and its lots without showing the window.
    std::function<void(int notaId)> OpenNotaTables;
    // Exports the open note silently; true with the written file's path.
    std::function<bool(QString &fileName)> PrintPreviewDesignReport;
    std::function<void()> CloseNotaTables;

    bool Assigned() const { return OpenNotaTables && PrintPreviewDesignReport && CloseNotaTables; }
};

TNotaPdfExporter &NotaPdfExporter();
