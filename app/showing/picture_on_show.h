#pragma once

#include "app/folder/folder_navigator.h"
#include "platform/codecs/image_io.h"
#include "platform/picture/shown_picture.h"
#include "platform/widgets/prompts.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QWidget;

// The picture on show apart from the widgets that paint and describe it: its file, that
// file's stamp and colour profile, the content check with its rename offer, the first
// picture and the full one behind it (platform::ShownPicture), the kind of a failed load,
// and which loads are under way. It signals shown() when a first picture is ready to be put
// on the screen and failed() when the picture cannot be shown; the window does the rest
// (caption, status line, fit, buttons).
class PictureOnShow : public QObject {
    Q_OBJECT
public:
    // prompts asks the rename question; the folder learns of a rename.
    PictureOnShow(platform::Prompts& prompts, FolderNavigator& folder, QObject* parent = nullptr);

    // The full path of the file on show; "" when none.
    const QString& file() const { return file_; }
    // Makes path the file on show, to be loaded next.
    void setFile(const QString& path) { file_ = path; }
    // The file of the picture on show as it was when its showing began.
    const platform::FileStamp& stamp() const { return shown_.stamp(); }
    // The file has another stamp than when its showing began: it holds another picture.
    bool changedSinceShown() const;
    // The colour profile the file of the picture on show embeds; empty for sRGB.
    const QByteArray& profile() const { return profile_; }
    // The first picture, the full picture behind it and the pictures decoded ahead.
    platform::ShownPicture& pictures() { return shown_; }
    // The window over which the rename question is asked.
    void setPromptParent(QWidget* parent) { promptParent_ = parent; }

    // The extension that the file's first bytes call for (its own when nothing contradicts).
    QString extensionForContent(const QString& path);

    // The file on show no longer exists: it is forgotten (file() is "") and true returned.
    bool forgetIfGone();

    enum class Opened {
        Gone,   // the file was gone after the content check: nothing is shown
        Failed, // the file cannot be decoded; fail() ends it
        Shown,  // shown() has put the first picture on the screen
    };
    // Shows the file on show: offers a rename when its content names another kind, then
    // decodes its first picture at screen size (or takes one decoded ahead) and signals
    // shown() with it.
    Opened open(const platform::ScreenSize& screen);
    // The first picture shown() announced; the window takes it once.
    platform::ShownPicture::First takeFirst() { return std::move(first_); }
    // The full picture has been put on show in place of the first: its profile is the one
    // on show from now on.
    void fullShown(QByteArray profile) { profile_ = std::move(profile); }
    // Ends the picture on show as one that cannot be shown: its decode is dropped and
    // failed() tells the file and why: why when given, else what the first or the full
    // decode met.
    void fail(platform::LoadFailure why = {});

    // While one lives a load is under way; loads nest when a handler runs inside a wait.
    class Loading {
    public:
        explicit Loading(PictureOnShow& picture);
        ~Loading();
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

    private:
        PictureOnShow& picture_;
    };
    bool loading() const { return loads_ > 0; }

    // The work that waits for the picture's first paint (its neighbours decoded ahead, an
    // animation shown from its preview): held from the end of a load until taken, and
    // forgotten when another load begins.
    void holdForPaint() { paintWorkHeld_ = true; }
    void forgetPaintWork() { paintWorkHeld_ = false; }
    // True once, when held work may start now: no load is under way.
    bool takePaintWork();

    // The picture of the command line is loaded once the window has been painted.
    void holdStartupLoad() { startupLoadHeld_ = true; }
    bool startupLoadHeld() const { return startupLoadHeld_; }
    // True once, when the start-up load was held.
    bool takeStartupLoad();

signals:
    // A first picture is ready to be put on the screen (takeFirst()).
    void shown(const QString& file);
    // file cannot be shown; failure says why.
    void failed(const QString& file, const platform::LoadFailure& failure);
    // Reading the file's first bytes met an error the system describes (os::lastError).
    void systemError();

private:
    void offerRename();

    platform::Prompts& prompts_;
    FolderNavigator& folder_;
    QWidget* promptParent_ = nullptr;
    QString file_;
    QByteArray profile_;
    platform::ShownPicture shown_;
    platform::ShownPicture::First first_;
    platform::LoadFailure failure_; // of the first decode of the load under way
    int loads_ = 0;
    bool paintWorkHeld_ = false;
    bool startupLoadHeld_ = false;
};
