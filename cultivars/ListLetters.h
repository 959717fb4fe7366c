#pragma once
// The first and the last letter key of the list :ID_QVMASTER as SQL string literals, to be joined
// into a statement's text: each one step along IDX_KBRIEVEN_LIST (ascending) or
// IDX_KBRIEVEN_LIST_DESC; null without letters. A list's lots lie between them on the indexes that
// end in the letter key (IDX_KBPARTIJEN_CSIZES), so older lists' lots are not read along them.

#define LIST_FIRST_LETTER                                                                                    \
    "(SELECT FIRST 1 K1.ID FROM KBRIEVEN K1 WHERE K1.ID_QVMASTER = :ID_QVMASTER\n"                           \
    "  ORDER BY K1.ID_QVMASTER, K1.ID)"
#define LIST_LAST_LETTER                                                                                     \
    "(SELECT FIRST 1 K2.ID FROM KBRIEVEN K2 WHERE K2.ID_QVMASTER = :ID_QVMASTER\n"                           \
    "  ORDER BY K2.ID_QVMASTER DESC, K2.ID DESC)"
