#pragma once

class QWidget;
class QWizard;

// Gives every button, check box and labelled control of the page an access key (Alt and
// an underlined letter) that it lacks, none of them one the wizard's own buttons or
// another control of the page already use. The catalog's texts carry no access keys, and
// a translated text has other letters, so keys are chosen from whatever text is shown:
// the first free letter that starts a word, else the first free letter. Run again after
// the texts change.
void GiveAccessKeys(QWidget& page, const QWizard* wizard);
