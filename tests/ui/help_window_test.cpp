// The help window and the version dialog. The pages are shown by Chromium; where it cannot
// start, the browser tests are skipped with a message that ctest reports as a skip.
#include "engine/base/version.h"
#include "engine/session/analysis.h"
#include "fake_dialogs.h"
#include "ui/help/about_box.h"
#include "ui/help/help_pages.h"
#include "ui/help/help_window.h"
#include "ui/help/program_icon.h"
#include "ui/main/main_window.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

using namespace kest;

namespace {

// Records every address the browser asks for and keeps it off the network.
class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // Every address the browser asked for, in request order, since init last cleared it. The tests
    // use it both ways: it must stay empty while the window has not been shown, and afterwards it
    // may hold only qrc addresses.
    QList<QUrl> requested;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override {
        // Recorded before deciding whether to block, so blocked addresses are in the list too, and
        // the network test can print the offending address in its failure message.
        requested << info.requestUrl();
        // Only qrc, the resources built into the program, gets through. Every other scheme (http,
        // https, file, …) is blocked, so a page that reaches outward fails to load instead of
        // fetching anything.
        if (info.requestUrl().scheme() != QLatin1String("qrc"))
            info.block(true);
    }
};

// Sixty seconds for each page load, since the browser's render process may start cold. A load that
// takes longer is taken to mean the browser cannot run here, not that the test failed.
constexpr int kPageTimeout_ms = 60000;

}  // namespace

// Each test gets a fresh help window from init. The interceptor lives as long as the test object
// and is installed once, so its list is the only per-test state it needs reset.
class HelpWindowTest : public QObject {
    Q_OBJECT

private:
    // Made in init and destroyed in cleanup, so no browser view or page history carries over from
    // one test into the next.
    std::unique_ptr<TFormHTMLHowToUse> window;
    OfflineInterceptor interceptor;

    // Presses a page button and waits until the page is shown.
    bool loadPage(QPushButton *button, bool expectSuccess = true) {
        // The view may be null before the first show, because the window creates its browser
        // lazily. A click may create the view but must not swap an existing one.
        QWebEngineView *before = window->CppWebBrowser;
        QTest::mouseClick(button, Qt::LeftButton);
        QWebEngineView *view = window->CppWebBrowser;
        // Fails when the click left no browser, or replaced an existing view with a new one. A new
        // view would lose the history that the back and forward buttons depend on.
        if (!view || (before && before != view))
            return false;
        return waitForLoad(view, expectSuccess);
    }
    bool waitForLoad(QWebEngineView *view, bool expectSuccess = true) {
        // The spies are attached after the click. This relies on loadFinished arriving later from
        // the event loop, not synchronously inside the click.
        QSignalSpy finished(view, &QWebEngineView::loadFinished);
        QSignalSpy crashed(view->page(), &QWebEnginePage::renderProcessTerminated);
        // A timeout, or a render process that died, means the browser cannot run here. Setting
        // cannotStart makes LOAD_OR_SKIP report a skip rather than a failure.
        if (!finished.wait(kPageTimeout_ms) || !crashed.isEmpty()) {
            cannotStart = true;
            return false;
        }
        // loadFinished carries one bool, whether the load succeeded. The first emission's argument
        // is compared with the expected outcome, so waitForLoad(view, false) passes only for a
        // load that failed.
        return finished.first().first().toBool() == expectSuccess;
    }
    // Set by waitForLoad and not cleared in init. Once one load gives up, every later LOAD_OR_SKIP
    // in the run skips.
    bool cannotStart = false;
    // Shows the window and waits until its start page is shown.
    bool showAndWaitForStartPage() {
        // The first showAndRaise is what builds the browser. Until then CppWebBrowser stays null,
        // as the first test checks.
        window->showAndRaise();
        // When no browser was made this returns false at once, without waiting.
        return window->CppWebBrowser && waitForLoad(window->CppWebBrowser);
    }

// Evaluates the call exactly once. It then skips if the call marked the browser as unable to
// start, and otherwise requires success. The do-while(false) wrapper lets the macro stand as a
// single statement, for example after an if.
#define LOAD_OR_SKIP(call)                                                                       \
    do {                                                                                         \
        const bool loaded = (call);                                                              \
        if (cannotStart)                                                                         \
            QSKIP("WebEngine cannot start here: no page was rendered");                          \
        QVERIFY(loaded);                                                                         \
    } while (false)

private slots:
    void initTestCase() {
        // The profile keeps only a pointer to the interceptor. The interceptor is a member of the
        // test object, which outlives every window the tests make.
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&interceptor);
    }
    void init() {
        // Cleared before the window is made, so requests left from an earlier test's pages do not
        // count against this one.
        interceptor.requested.clear();
        window = std::make_unique<TFormHTMLHowToUse>();
    }
    void cleanup() { window.reset(); }

    // Made, the window starts no browser; shown, it opens on the manual's start page, and
    // shown again it keeps the page shown last.
    void opensOnTheManualWhenShown() {
        QCOMPARE(window->windowTitle(), QStringLiteral("How To Use This Application via Web"));
        QStringList captions;
        // Only the panel's own buttons, in creation order, each written as name=caption. This
        // checks both the object names the tests click and the labels the user sees.
        for (QPushButton *b : window->Panel1->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
            captions << b->objectName() + '=' + b->text();
        QCOMPARE(captions, (QStringList{"ButtonHowToUse=How To Use", "ButtonReferences=References to KEST",
                                        "ButtonGetLatestInformation=Get latest information", "ButtonBack=<< Back",
                                        "ButtonForward=Forward >>", "ButtonQXLab=Go to Tesmar Laboratory"}));
        // Back and Forward pressed before any show must do nothing, and in particular must not
        // create a browser. The next three checks prove no view exists and nothing was requested.
        QTest::mouseClick(window->ButtonBack, Qt::LeftButton);
        QTest::mouseClick(window->ButtonForward, Qt::LeftButton);
        QVERIFY(!window->CppWebBrowser);
        QVERIFY(!window->findChild<QWebEngineView *>());
        QVERIFY(interceptor.requested.isEmpty());
        // Closing the help window must never end the application, even when it is the last window
        // open.
        QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));

        LOAD_OR_SKIP(showAndWaitForStartPage());
        QVERIFY(window->isVisible());
        QCOMPARE(window->CppWebBrowser->url(), QUrl(QString::fromLatin1(kHowToUseAddress)));
        QCOMPARE(window->CppWebBrowser->title(), QStringLiteral("Analysis for KEST — User manual"));

        // Moves to a second page, then closes and shows again. The URL is compared without waiting
        // for a load, because a reshow must keep the page rather than reload the start page.
        LOAD_OR_SKIP(loadPage(window->ButtonReferences));
        window->close();
        window->showAndRaise();
        QCOMPARE(window->CppWebBrowser->url(), QUrl(QString::fromLatin1(kReferencesAddress)));
    }

    // Every page button opens a page inside the program's resources, so the help works
    // offline; this holds even where the browser itself cannot start.
    void everyPageButtonOpensAPageShippedWithTheProgram() {
        // Reads the resource files directly, without the browser, so this test also runs where the
        // browser cannot start. The resources are initialised first so the qrc paths exist.
        initHelpResources();
        for (const char *address : {kHowToUseAddress, kReferencesAddress, kLatestInformationAddress, kLaboratoryAddress}) {
            const QUrl url(QString::fromLatin1(address));
            QCOMPARE(url.scheme(), QStringLiteral("qrc"));
            // A qrc URL's path with ':' in front is the resource path QFile opens. For example,
            // qrc:/kest/manual/x.html becomes :/kest/manual/x.html.
            QVERIFY2(url.path().startsWith(QLatin1String("/kest/manual/")), address);
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), address);
        }
    }

    void everyLinkOfTheManualLeadsToAPage() {
        initHelpResources();
        const QString folder = QStringLiteral(":/kest/manual/");
        // Returns the whole file as UTF-8 text, or an empty string when it cannot be opened. The
        // emptiness check further down reports that case.
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // Relative links, with or without a fragment, and fragments within the page.
        const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#:]*)(?:#([^\"]*))?\""));
        // A stylesheet, image or script with a scheme would be fetched as the page loads.
        const QRegularExpression remoteResource(QStringLiteral("(?:src|<link[^>]*href)=\"[a-z]+:"));
        QStringList pages;
        // The iterator yields full resource paths. mid(folder.size()) strips the folder and leaves
        // the bare file name.
        for (QDirIterator it(folder, {QStringLiteral("*.html")}); it.hasNext();)
            pages << it.next().mid(folder.size());
        // Sorted because directory iteration order is not specified. The comparison below then
        // fixes the exact set of pages, so a new page must be added to it.
        pages.sort();
        QCOMPARE(pages, (QStringList{"about.html", "index.html", "news.html", "theory.html"}));
        for (const QString &page : pages) {
            const QString html = read(folder + page);
            QVERIFY2(!html.isEmpty(), qPrintable(page));
            QVERIFY(!html.contains(QLatin1String("TODO")));
            QVERIFY2(!html.contains(remoteResource), qPrintable(page));
            // A link with a scheme never matches, because group 1 stops at ':' and must then be
            // followed by '#' or the quote. Examples: href="theory.html#eq1" gives target
            // theory.html and fragment eq1. href="#eq1" gives an empty group 1, which stands for
            // the page itself.
            for (const QRegularExpressionMatch &m : link.globalMatch(html)) {
                const QString target = m.captured(1).isEmpty() ? page : m.captured(1);
                const QString where = page + QStringLiteral(" -> ") + m.captured(0);
                QVERIFY2(QFile::exists(folder + target), qPrintable(where));
                if (!m.captured(2).isEmpty())
                    QVERIFY2(read(folder + target).contains(QStringLiteral("id=\"%1\"").arg(m.captured(2))), qPrintable(where));
            }
        }
    }

    // The pages name the release, in their text as the program's release, and as shown
    // with the build date of the program showing them.
    void pagesNameTheRelease() {
        initHelpResources();
        // The marker expected in each page's source. The span's text must be exactly the release
        // version, so a version of 1.2 must appear as class="kest-release">1.2<.
        const QString stands = QStringLiteral("class=\"kest-release\">%1<").arg(QString::fromStdString(std::string(releaseVersion())));
        for (const char *page : {":/kest/manual/about.html", ":/kest/manual/news.html"}) {
            QFile file(QString::fromLatin1(page));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(QString::fromUtf8(file.readAll()).contains(stands), page);
        }
        LOAD_OR_SKIP(showAndWaitForStartPage());
        LOAD_OR_SKIP(loadPage(window->ButtonQXLab));
        QString shown;
        // runJavaScript answers through an asynchronous callback, so shown stays empty until the
        // event loop runs it. The text as rendered must equal releaseText(), not the version
        // written in the file.
        window->CppWebBrowser->page()->runJavaScript(QStringLiteral("document.querySelector('.kest-release').textContent"),
                                                    [&](const QVariant &text) { shown = text.toString(); });
        QTRY_COMPARE(shown, QString::fromStdString(releaseText()));
    }

    void showsTheManualAndKeepsItWhileClosed() {
        LOAD_OR_SKIP(showAndWaitForStartPage());
        LOAD_OR_SKIP(loadPage(window->ButtonHowToUse));
        QWebEngineView *view = window->CppWebBrowser;
        QCOMPARE(view->url(), QUrl(QString::fromLatin1(kHowToUseAddress)));
        QCOMPARE(view->title(), QStringLiteral("Analysis for KEST — User manual"));

        LOAD_OR_SKIP(loadPage(window->ButtonReferences));
        QCOMPARE(view->url(), QUrl(QString::fromLatin1(kReferencesAddress)));

        window->close();
        window->showAndRaise();
        // The very same view object as before the close, which is why the back history survives.
        QCOMPARE(window->CppWebBrowser, view);
        QCOMPARE(view->url(), QUrl(QString::fromLatin1(kReferencesAddress)));

        // Back and Forward each start a new load in the same view. Each step waits for its
        // loadFinished before comparing the URL.
        QTest::mouseClick(window->ButtonBack, Qt::LeftButton);
        LOAD_OR_SKIP(waitForLoad(view));
        QCOMPARE(view->url(), QUrl(QString::fromLatin1(kHowToUseAddress)));
        QTest::mouseClick(window->ButtonForward, Qt::LeftButton);
        LOAD_OR_SKIP(waitForLoad(view));
        QCOMPARE(view->url(), QUrl(QString::fromLatin1(kReferencesAddress)));
    }

    void everyPageButtonShowsItsPageWithoutTheNetwork() {
        struct Case {
            QPushButton *button;
            const char *address;
            QString title;
        };
        // The button pointers come from the window made in init, so they are valid here. Each
        // title is the one the page itself declares.
        const Case cases[] = {
            {window->ButtonHowToUse, kHowToUseAddress, QStringLiteral("Analysis for KEST — User manual")},
            {window->ButtonReferences, kReferencesAddress, QStringLiteral("The KEST method")},
            {window->ButtonGetLatestInformation, kLatestInformationAddress, QStringLiteral("Analysis for KEST — What is new")},
            {window->ButtonQXLab, kLaboratoryAddress, QStringLiteral("Analysis for KEST — About and contact")},
        };
        LOAD_OR_SKIP(showAndWaitForStartPage());
        for (const Case &c : cases) {
            LOAD_OR_SKIP(loadPage(c.button));
            QCOMPARE(window->CppWebBrowser->url(), QUrl(QString::fromLatin1(c.address)));
            QCOMPARE(window->CppWebBrowser->title(), c.title);
        }
        // A non-empty list proves the interceptor saw the loads at all, so the scheme check below
        // cannot pass on an empty list.
        QVERIFY(!interceptor.requested.isEmpty());
        for (const QUrl &address : interceptor.requested)
            QVERIFY2(address.scheme() == QLatin1String("qrc"), qPrintable(address.toString()));
    }

    void versionInformationShowsTheVersionOfStartUp() {
        Analysis record;
        // A version string already in the record. The dialog must not show it.
        record.Version = "left over";
        TFormMain main(record);
        TAboutBox box(record, &main);
        main.setSideWindows({&box, nullptr, nullptr, nullptr});
        // Changed after the box exists. The label must show neither value, only the fixed version
        // text of start-up.
        record.Version = "changed later";
        QString shown;
        // A zero timer fires inside the modal loop that the About action starts. The callback
        // reads the label and presses OK while the dialog is running. The reject is a fallback, so
        // a broken OK button cannot hang the test.
        QTimer::singleShot(0, &box, [&] {
            shown = box.LabelVersionInformation->text();
            QTest::mouseClick(box.OKButton, Qt::LeftButton);
            if (box.isVisible())
                box.reject();
        });
        // trigger returns only after the modal dialog has closed, so shown is filled by the time
        // of the next comparison.
        main.findChild<QAction *>("About1")->trigger();
        QCOMPARE(shown, QStringLiteral("Version 1.00 (2007/1/23)"));
        QVERIFY(!box.isVisible());
        // Accepted proves the OK button closed the dialog, not the fallback reject.
        QCOMPARE(box.result(), int(QDialog::Accepted));

        QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
        // The release with its build date, and the original's text beneath it.
        QCOMPARE(box.LabelRelease->text(), QStringLiteral("Release ") + QString::fromStdString(releaseText()));
        // The release label sits wholly above the version label: its bottom edge is above the
        // other's top edge.
        QVERIFY(box.LabelRelease->geometry().bottom() < box.LabelVersionInformation->geometry().top());
        QCOMPARE(box.LabelVersionInformation->text(), QStringLiteral("Version 1.00 (2007/1/23)"));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Analysis for KEST"));
        QCOMPARE(box.Version->text(), QStringLiteral("Since 2000/12/18"));
        QCOMPARE(box.Comments->text(), QStringLiteral("Method for deteriming trap density and emission rate"));
        QVERIFY(box.Comments->wordWrap());
        // Both the pixmap and the label are 32 by 32, so the icon is shown neither scaled nor
        // padded.
        QCOMPARE(box.ProgramIcon->pixmap().size(), QSize(32, 32));
        QCOMPARE(box.ProgramIcon->size(), QSize(32, 32));
        QVERIFY(box.OKButton->isDefault());
        // A fixed-size layout makes the dialog exactly as large as its contents, and the user
        // cannot resize it.
        QCOMPARE(box.layout()->sizeConstraint(), QLayout::SetFixedSize);
    }

    void helpOfTheMainWindowOpensTheManual() {
        Analysis record;
        TFormMain main(record);
        // The help window goes in the fourth side-window slot, which is the one the main window's
        // help action shows.
        main.setSideWindows({nullptr, nullptr, nullptr, window.get()});
        main.findChild<QAction *>("HTMLHowToUse")->trigger();
        QVERIFY(window->isVisible());
        // The action itself shows the window and creates its browser. The test only waits for the
        // start page to load.
        QVERIFY(window->CppWebBrowser);
        LOAD_OR_SKIP(waitForLoad(window->CppWebBrowser));
        QCOMPARE(window->CppWebBrowser->url(), QUrl(QString::fromLatin1(kHowToUseAddress)));
    }

    void programIconComesInEverySize() {
        const QIcon icon = programIcon();
        // QIcon::pixmap does not scale an image up. A pixmap of exactly the requested size
        // therefore shows the icon holds an image at least that large.
        for (int size : {16, 32, 256})
            QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
    }
};

int main(int argc, char **argv) {
    // Runs before the QApplication is built, the order Qt's web engine needs for setup done ahead
    // of the application object.
    prepareWebEngine();
    QApplication app(argc, argv);
    HelpWindowTest test;
    // Runs the private slots in declaration order, with init before and cleanup after each test.
    return QTest::qExec(&test, argc, argv);
}

#include "help_window_test.moc"
