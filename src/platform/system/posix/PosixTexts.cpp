/*
 * Supplies the POSIX wording for the editor example and the deletion note.
 */
#include "platform/SystemTexts.h"

namespace scenara::texts {

const char* const kEditorExample = "'gimp'";
const char* const kDeleteNote = "The file is deleted for good: it does NOT go to the trash.";

}  // namespace scenara::texts
