#include "recorder/shell/AboutDialog.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/KeyFingerprint.h"
#include "recorder/views/ViewIcons.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent, const QString& keyId, const QString& fingerprint)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(GetLangText(QStringLiteral("ABOUT_TITLE")).arg(QStringLiteral("QuorvanUI")));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture1106"));
    picture->setPixmap(views::programIcon().pixmap(48, 48));

    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setText(
        QStringLiteral("%1\nQuorvanUI\nKALMIRO ZEV100 Recorder").arg(GetLangText(QStringLiteral("MAIN_TITLE"))));

    // main() gives the application the project's version.
    auto* version = new QLabel(this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setText(GetLangText(QStringLiteral("ABOUT_VERSION")).arg(QCoreApplication::applicationVersion()));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Whoever checks a recording exported with proof compares these.
    auto* key = new QLabel(this);
    key->setObjectName(QStringLiteral("aboutKey"));
    key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!keyId.isEmpty()) {
        key->setText(
            QStringLiteral("%1 %2\n%3\n%4")
                .arg(GetLangText(QStringLiteral("SYS_KEY_ID")), keyId,
                    GetLangText(QStringLiteral("SYS_KEY_FINGERPRINT")), views::groupedFingerprint(fingerprint)));
    }
    key->setVisible(!keyId.isEmpty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(version);
    texts->addWidget(key);
    row->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setFixedSize(sizeHint());
}
