// The ids the feed reader's code takes from its language modules; every shipped module holds
// each of them.
#pragma once

#include "platform/api/types.h"

namespace pelmo_resources {

// Strings: the language's own name (the language list), the program's title, and the texts of
// the main window and its dialogs.
inline constexpr UINT kStrings[] = {1,     56504, 128,   32775, 56455, 56456, 56458, 56459, 56460, 56461,
                                    56468, 56469, 56470, 56475, 56494, 56495, 56497, 56498, 56499, 56500,
                                    56501, 56502, 56503, 56507, 56516, 56552, 56565, 56566, 56568, 56583,
                                    56466, 56467, 56584, 56585, 32786, 56476, 56492, 56560, 56564, 56569,
                                    56574, 56575, 56590,
                                    // the subscription dialogs and the option pages
                                    32776, 56474, 56477, 56478, 56479, 56480, 56481, 56482, 56483, 56484,
                                    56486, 56488, 56489, 56490, 56491, 56493, 56505, 56506, 56508, 56509,
                                    56510, 56511, 56512, 56513, 56514, 56515, 56530, 56532, 56533, 56534,
                                    56535, 56538, 56544, 56548, 56549, 56555, 56556, 56557, 56558, 56561,
                                    56562, 56563, 56572, 56577, 56579, 56582, 56591,
                                    // the service's questions when the storage folder changes
                                    56472, 56553};
// Dialog templates and soft-key menus of the reader's windows.
inline constexpr UINT kDialogs[] = {100, 101, 129, 130, 132, 134, 135, 136, 137, 147, 149, 163, 164,
                                    103, 133, 139, 140, 142, 144, 145, 146, 148, 150, 160, 161};
inline constexpr UINT kMenus[] = {128, 201, 202, 204, 205, 219, 222, 225, 240, 210, 214, 216, 218, 238};
inline constexpr UINT kAccelerators[] = {128};

}  // namespace pelmo_resources
