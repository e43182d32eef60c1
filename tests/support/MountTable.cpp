/*
 * Swaps the drive list's source for a function returning a copied text.
 */
#include "MountTable.h"

#include "toolkit/DriveListBox.h"

namespace fixtures {

void setMountTable(const std::string& table) {
    toolkit::setMountTableSource([table] { return table; });
}

void useRealMountTable() { toolkit::setMountTableSource({}); }

}  // namespace fixtures
