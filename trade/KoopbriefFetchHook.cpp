#include "trade/KoopbriefFetchHook.h"

TKoopbriefFetch &KoopbriefFetchHook()
{
    static TKoopbriefFetch hook;
    return hook;
}
