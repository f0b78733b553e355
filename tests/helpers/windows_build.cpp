// Exits with the Windows build the context-menu policy reads (0 before
// Windows 10), so a test can run it under each Windows version Wine offers.
#include "shellext/classic_menu_policy.h"

int wmain() { return static_cast<int>(lumbo::ReadWindowsBuild()); }
