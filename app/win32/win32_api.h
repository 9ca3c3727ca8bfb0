#pragma once

// windows.h for the dialog's files. Two of its macros give way to the
// program's own names: IDOK to the dialog templates' IDOK (the same number,
// dialog_templates.h), LoadString to the string table's (string_table.h).

#include <windows.h>
#undef IDOK
#undef LoadString
