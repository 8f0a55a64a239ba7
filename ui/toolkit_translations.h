// The window toolkit's own texts in the person's language.
#pragma once

class QCoreApplication;

// Loads the toolkit's translations for the user's locale (the texts of its
// file dialogs, standard buttons and questions) from where Qt keeps them and
// installs them in `application`. The program's own texts stay as written.
// Returns false when there is no translation for the locale, which leaves
// the toolkit's texts in English.
bool LoadToolkitTranslations(QCoreApplication& application);
