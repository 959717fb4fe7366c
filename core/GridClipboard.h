#pragma once
// Grid copies to the clipboard as tab-separated text, in the form the general
// settings choose (shown texts or the data's own values, with or without the
// column captions).

#include <QString>

class TGridView;

// The rows shown (every row of the view's data, fetched first), one line each, cells separated by
// tabs; internalValues: the data's own values instead of the shown texts; columnHeaders: a first
// line with the column captions.
QString GridViewClipboardText(TGridView &view, bool internalValues, bool columnHeaders);

// Puts the view's text on the clipboard as the general settings ask.
void CopyGridViewToClipboard(TGridView &view);
