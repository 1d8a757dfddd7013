#include "ui/help/help_window.h"

#include "engine/base/version.h"

#include "ui/common/error_guard.h"
#include "ui/common/window_placement.h"
#include "ui/help/help_pages.h"
#include "ui/help/program_icon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <unistd.h>

namespace {

QPushButton *button(QWidget *parent, const char *name, const QString &caption) {
    auto *result = new QPushButton(caption, parent);
    result->setObjectName(QString::fromLatin1(name));
    return result;
}

}  // namespace

namespace {

// The pages name the release where they hold an element of class "kest-release", whose
// text in the file stands for it (and is what a browser outside the program shows); the
// program puts in the release it is, with its build date.
void showReleaseOnThePages(QWebEnginePage &page) {
    QWebEngineScript release;
    release.setName(QStringLiteral("kest-release"));
    release.setInjectionPoint(QWebEngineScript::DocumentReady);
    release.setWorldId(QWebEngineScript::ApplicationWorld);
    release.setSourceCode(QStringLiteral("for (const e of document.querySelectorAll('.kest-release')) e.textContent = '%1';")
                              .arg(QString::fromStdString(kest::releaseText())));
    page.scripts().insert(release);
}

}  // namespace

void prepareWebEngine() {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

TFormHTMLHowToUse::TFormHTMLHowToUse(QWidget *parent) : QWidget(parent) {
    initHelpResources();
    setObjectName(QStringLiteral("FormHTMLHowToUse"));
    setWindowTitle(QStringLiteral("How To Use This Application via Web"));
    // The help lives beside the main window; closing the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(960, 720);
    keepInsideScreen(*this);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    ButtonHowToUse = button(Panel1, "ButtonHowToUse", QStringLiteral("How To Use"));
    ButtonReferences = button(Panel1, "ButtonReferences", QStringLiteral("References to KEST"));
    ButtonGetLatestInformation = button(Panel1, "ButtonGetLatestInformation", QStringLiteral("Get latest information"));
    ButtonBack = button(Panel1, "ButtonBack", QStringLiteral("<< Back"));
    ButtonForward = button(Panel1, "ButtonForward", QStringLiteral("Forward >>"));
    ButtonQXLab = button(Panel1, "ButtonQXLab", QStringLiteral("Go to Tesmar Laboratory"));
    auto *buttons = new QHBoxLayout(Panel1);
    for (QPushButton *b : {ButtonHowToUse, ButtonReferences, ButtonGetLatestInformation, ButtonBack, ButtonForward, ButtonQXLab})
        buttons->addWidget(b);
    buttons->addStretch(1);

    emptyArea_ = new QWidget(this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(Panel1);
    layout_->addWidget(emptyArea_, 1);

    onClick(ButtonHowToUse, this, &TFormHTMLHowToUse::ButtonHowToUseClick);
    onClick(ButtonReferences, this, &TFormHTMLHowToUse::ButtonReferencesClick);
    onClick(ButtonGetLatestInformation, this, &TFormHTMLHowToUse::ButtonGetLatestInformationClick);
    onClick(ButtonBack, this, &TFormHTMLHowToUse::ButtonBackClick);
    onClick(ButtonForward, this, &TFormHTMLHowToUse::ButtonForwardClick);
    onClick(ButtonQXLab, this, &TFormHTMLHowToUse::ButtonQXLabClick);
}

TFormHTMLHowToUse::~TFormHTMLHowToUse() = default;

void TFormHTMLHowToUse::showAndRaise() {
    show();
    raise();
    activateWindow();
    // The first time on the manual's start page; afterwards on the page shown last.
    if (!CppWebBrowser)
        ButtonHowToUseClick();
}

void TFormHTMLHowToUse::ButtonHowToUseClick() { navigate(QUrl(QString::fromLatin1(kHowToUseAddress))); }
void TFormHTMLHowToUse::ButtonReferencesClick() { navigate(QUrl(QString::fromLatin1(kReferencesAddress))); }
void TFormHTMLHowToUse::ButtonGetLatestInformationClick() { navigate(QUrl(QString::fromLatin1(kLatestInformationAddress))); }
void TFormHTMLHowToUse::ButtonQXLabClick() { navigate(QUrl(QString::fromLatin1(kLaboratoryAddress))); }

void TFormHTMLHowToUse::ButtonBackClick() {
    if (CppWebBrowser)
        CppWebBrowser->back();
}

void TFormHTMLHowToUse::ButtonForwardClick() {
    if (CppWebBrowser)
        CppWebBrowser->forward();
}

void TFormHTMLHowToUse::navigate(const QUrl &address) {
    if (!CppWebBrowser) {
        CppWebBrowser = new QWebEngineView(this);
        CppWebBrowser->setObjectName(QStringLiteral("CppWebBrowser"));
        showReleaseOnThePages(*CppWebBrowser->page());
        delete layout_->replaceWidget(emptyArea_, CppWebBrowser);
        delete emptyArea_;
        emptyArea_ = nullptr;
    }
    CppWebBrowser->load(address);
}
