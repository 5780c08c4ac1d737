#pragma once

namespace kv {

// The toolkit's own texts (file, print and colour dialogs, standard buttons) in Russian, as
// the rest of the program, whatever the desktop's language. Needs the application object;
// false when the system has no such translation installed.
bool InstallQtTranslations();

} // namespace kv
