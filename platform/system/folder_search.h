#pragma once

#include "platform/system/room.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

// One file the search found.
struct FoundFile {
    QString name;     // the file name as the file system lists it
    bool matchesMask; // the name matches one of the include masks, letter case ignored
};

// The folder search: lists the files directly inside the folder FromPath (not its
// subfolders), in the order the file system gives them, hidden files included. Names
// beginning with a full stop are skipped, and so is everything that is not a regular
// file once links are followed (folders, pipes, devices, broken links).
//
// The listing runs on a thread of its own; the files reach the owner's thread in turns
// of the event loop, at most FilesPerTurn at a time, each through OnValidateFile and each
// turn closed by OnValidated. So the window keeps answering while a huge folder is read,
// and the events are raised only while the owner's event loop runs. All events are
// raised on the thread that owns the search.
class FolderSearch : public QObject {
public:
    explicit FolderSearch(QObject* parent = nullptr);
    // A search still running is abandoned without raising any event.
    ~FolderSearch() override;

    QString FromPath;        // the folder to list
    QStringList MaskInclude; // masks such as "*.jpg": '*' any run of characters, '?' one
    int FilesPerTurn = 2048; // files handed to the owner in one turn of its event loop

    // A file was found; the answer (accept or not) is only counted.
    std::function<bool(const FoundFile&)> OnValidateFile;
    // The files of one turn have all been through OnValidateFile.
    std::function<void()> OnValidated;
    // A running search was stopped; OnTerminate follows.
    std::function<void()> OnAbort;
    // The listing has ended, at the end of the folder or after a stop.
    std::function<void()> OnTerminate;

    // Starts listing FromPath and returns at once; the files follow in later turns of the
    // event loop. Refused (false) while a search runs, and when FromPath is empty or is
    // not an existing folder (links followed). Starting clears the stopped flag.
    bool start();
    // Ends a running search: no file of it is reported any more, OnAbort and then
    // OnTerminate are raised, and the stopped flag is set. Does nothing when none runs.
    void Stop();

    bool isSearching() const { return searching_; }
    // Set by Stop, cleared by the next start.
    bool stopped() const { return stopped_; }
    // The folder being listed.
    const QString& currentFolder() const { return folder_; }
    // Files of the last search that OnValidateFile accepted.
    int acceptedCount() const { return accepted_; }

    // Whether name matches mask: '*' stands for any run of characters, '?' for one, and
    // ASCII letters match regardless of case.
    static bool matchesMask(const QString& name, const QString& mask);

    struct Listing;

private:
    static void queueDelivery(FolderSearch* owner, quint64 run);
    void deliver(quint64 run);
    void finish();
    void abandonListing();

    std::shared_ptr<Listing> listing_;
    quint64 run_ = 0;
    bool searching_ = false;
    bool stopped_ = false;
    QString folder_;
    int accepted_ = 0;
};

} // namespace platform
