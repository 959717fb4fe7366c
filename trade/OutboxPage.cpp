/*
 * Keeps one page pointer, null until set and not owned here.
 */
#include "trade/OutboxPage.h"

namespace {
IOutboxPage *pageInUse = nullptr;
}

IOutboxPage *OutboxPage()
{
    return pageInUse;
}

void SetOutboxPage(IOutboxPage *page)
{
    pageInUse = page;
}
