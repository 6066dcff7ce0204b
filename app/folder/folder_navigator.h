#pragma once

#include "app/logic/file_list.h"
#include "platform/system/folder_search.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

// The folder of the picture on show: FileList with the pictures of that folder, the
// direction of the last step through it, the folder scanned last and the scan that fills
// the list. It answers where a step leads, which picture follows one that was deleted or
// could not be loaded, and which neighbours to decode ahead. It holds no widget: the
// window tells it what is on show and shows what it answers.
//
// The scan runs on the thread that owns the navigator and lets pending events run while
// the folder is listed, so every operation here may be called while a scan is under way;
// it then works on the pictures found so far.
class FolderNavigator : public QObject {
    Q_OBJECT
public:
    // The values of BrowseDirection.
    static constexpr std::int32_t kNoStep = -1; // opened or dropped, no step since
    static constexpr std::int32_t kBackward = 0;
    static constexpr std::int32_t kForward = 1;

    explicit FolderNavigator(QObject* parent = nullptr);

    // --- State ---------------------------------------------------------------------
    // The pictures of the folder, in FileList order. The scan and the operations below
    // keep it; a caller may also set it outright.
    PictureList& FileList() { return fileList_; }
    const PictureList& FileList() const { return fileList_; }
    bool hasPictures() const { return !fileList_.isEmpty(); }
    int count() const { return static_cast<int>(fileList_.size()); }
    int indexOf(const QString& path) const { return fileList_.indexOf(path); }
    // The direction of the last step: kNoStep, kBackward or kForward.
    std::int32_t BrowseDirection() const { return browseDirection_; }
    void setBrowseDirection(std::int32_t direction) { browseDirection_ = direction; }
    // Whether the user has stepped since the last open or drop.
    bool browsing() const { return browseDirection_ != kNoStep; }
    // The position of the picture on show as of its last load; -1 when not in the list.
    int CurrentIndex() const { return currentIndex_; }
    // path is now on show: CurrentIndex becomes its position, which is returned.
    int markShown(const QString& path);
    // The folder handed to the last scan; a scan of the same folder is not repeated.
    const QString& LastScanFolder() const { return lastScanFolder_; }
    void setLastScanFolder(const QString& folder) { lastScanFolder_ = folder; }

    // --- The scan ------------------------------------------------------------------
    // The folder search that lists the folder. Its file events are bound to
    // validateFile and takeFound below; an owner that shows the scan's progress binds them
    // to handlers of its own that call these.
    platform::FolderSearch& search() { return *search_; }
    // Rebuilds FileList from folder unless that folder was scanned last (and that scan
    // was not stopped), is empty or does not exist. Returns when the scan has ended, has
    // been stopped or has been superseded by a scan started while events ran.
    void scan(const QString& folder);
    // Stops a running scan; nothing of it enters FileList afterwards.
    void stopScan();
    // Stops a scan that lists another folder than folder; a scan of folder goes on.
    void stopScanOfOtherFolder(const QString& folder);
    // Stops a running scan for good: a scan asked for later empties FileList but lists
    // nothing.
    void close();
    // The search's events: a file found is collected when it matches a mask; the files
    // collected in one turn then enter FileList together (true when any did).
    bool validateFile(const platform::FoundFile& file);
    bool takeFound();

    // --- Browsing ------------------------------------------------------------------
    struct Step {
        QString path;         // the picture the step leads to; empty for none
        bool dropped = false; // entries whose files were gone left FileList on the way
    };
    // A step from current in direction (kBackward or kForward), which becomes
    // BrowseDirection: the neighbour of current, wrapping at both ends; a current that is
    // not in FileList leads to the last or the first entry. Entries whose files are gone
    // leave FileList and the step goes on past them.
    Step step(const QString& current, std::int32_t direction);
    // The plain steps that follow a failed load, without checking any file: the entry
    // after current, wrapping, or the first when current is not listed; and the entry
    // before current, wrapping to the last when the list holds more than one entry. Empty
    // when there is none.
    QString following(const QString& current) const;
    QString preceding(const QString& current) const;
    // The entry to try after current could not be loaded: one plain step in the
    // direction of browsing; empty when there is none or the user has not stepped.
    QString afterFailure(const QString& current) const;
    // The file path was deleted: its entry leaves FileList for good, and the picture to
    // show in its place is returned, in the direction of browsing (the first picture when
    // that direction has run out or path was not listed); empty when none is to be shown.
    QString deleted(const QString& path);
    // The two pictures after current in the direction of browsing and the one before it,
    // without current itself or repeats; a start without stepping counts as forward.
    // Empty when current is not listed.
    QStringList neighboursAhead(const QString& current) const;
    // Takes path out of FileList for good: a scan still running does not bring it back.
    void drop(const QString& path);
    // The file from was renamed to to: its entry keeps its place under the new name.
    void renamed(const QString& from, const QString& to);
    // The file path could not be renamed: its entry leaves FileList, and the entry that
    // has taken its place is returned; empty when there is none or path was not listed.
    QString renameFailed(const QString& path);

signals:
    // A scan has emptied FileList and is about to list its folder.
    void scanStarting();

private:
    void waitForScan(quint64 request);
    static void letEventsRun();

    PictureList fileList_;
    std::int32_t currentIndex_ = -1;
    std::int32_t browseDirection_ = kNoStep;
    QString lastScanFolder_;
    platform::FolderSearch* search_; // a child of this navigator
    QStringList scanFound_;          // pictures of the present turn of the scan
    QSet<QString> scanDropped_;      // taken out of FileList while the scan runs
    quint64 scanRequest_ = 0;        // counts the scans started, so a superseded one can tell
    bool closed_ = false;
};
