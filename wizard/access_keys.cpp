#include "wizard/access_keys.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QWidget>
#include <QWizard>

namespace {

// The letter after a single '&', as Qt reads a text's access key; nothing for none.
QChar AccessKeyOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toUpper();
        ++i;
    }
    return {};
}

QString TextOf(const QWidget& control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return label->text();
    return {};
}

void SetTextOf(QWidget& control, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(&control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(&control))
        label->setText(text);
}

// Where in `text` the access key goes; -1 when every letter is taken.
qsizetype FreeLetterIn(const QString& text, const QSet<QChar>& taken) {
    qsizetype anyFree = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isLetterOrNumber() || taken.contains(c.toUpper()))
            continue;
        if (i == 0 || !text[i - 1].isLetterOrNumber())
            return i;
        if (anyFree < 0)
            anyFree = i;
    }
    return anyFree;
}

// The controls a user reaches by keyboard and names by their text: buttons and check
// boxes, and labels that stand for the control they are the buddy of.
bool WantsAccessKey(const QWidget& control) {
    if (qobject_cast<const QAbstractButton*>(&control) != nullptr)
        return control.focusPolicy() != Qt::NoFocus;
    const auto* label = qobject_cast<const QLabel*>(&control);
    return label != nullptr && label->buddy() != nullptr;
}

} // namespace

void GiveAccessKeys(QWidget& page, const QWizard* wizard) {
    QSet<QChar> taken;
    const QList<QWidget*> controls = page.findChildren<QWidget*>();
    if (wizard != nullptr) {
        for (const QWizard::WizardButton which :
             {QWizard::BackButton, QWizard::NextButton, QWizard::CommitButton,
              QWizard::FinishButton, QWizard::CancelButton})
            taken.insert(AccessKeyOf(wizard->buttonText(which)));
    }
    for (const QWidget* control : controls)
        taken.insert(AccessKeyOf(TextOf(*control)));
    taken.remove(QChar());
    for (QWidget* control : controls) {
        if (!WantsAccessKey(*control))
            continue;
        const QString text = TextOf(*control);
        if (text.isEmpty() || !AccessKeyOf(text).isNull())
            continue;
        const qsizetype at = FreeLetterIn(text, taken);
        if (at < 0)
            continue;
        taken.insert(text[at].toUpper());
        QString keyed = text;
        // A '&' of the text itself must stay a character, not become a key.
        keyed.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const qsizetype shift = text.left(at).count(QLatin1Char('&'));
        keyed.insert(at + shift, QLatin1Char('&'));
        SetTextOf(*control, keyed);
    }
}
