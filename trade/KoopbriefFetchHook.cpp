/*
 * Keeps one program-wide fetcher pointer, null until a setter call fills it.
 */
#include "trade/KoopbriefFetchHook.h"

namespace {
IKoopbriefFetcher *fetcherInUse = nullptr;
}

IKoopbriefFetcher *KoopbriefFetcher()
{
    return fetcherInUse;
}

void SetKoopbriefFetcher(IKoopbriefFetcher *fetcher)
{
    fetcherInUse = fetcher;
}
