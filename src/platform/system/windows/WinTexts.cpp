#include "platform/SystemTexts.h"

namespace scenara::texts {

const char* const kEditorExample = "'C:\\Program Files\\Paint Shop Pro 6\\Psp.exe'";
const char* const kDeleteNote = "This delete function does NOT use the recycle bin.";

}  // namespace scenara::texts
