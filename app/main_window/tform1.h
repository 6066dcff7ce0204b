#pragma once

#include "platform/folder_search.h"
#include "platform/picture_control.h"
#include "platform/prompts.h"
#include "platform/status_bar.h"

#include <QFrame>
#include <QMainWindow>
#include <QPoint>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cstdint>

// The main window: the picture in a grey scroll box, a tool bar of fifteen commands above
// it and a status line of four panels below. Every command runs on the GUI thread; long
// operations let pending events run, so handlers may run nested inside one another.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // args are the command-line arguments without the program name; exePath names the
    // running program (it names the settings file and starts further instances).
    TForm1(platform::Prompts& prompts, const QStringList& args, const QString& exePath,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // --- Layout (layout.cpp) -------------------------------------------------------
    QFrame* Panel1 = nullptr;
    QToolButton* Button1 = nullptr;      // open
    QToolButton* SpeedButton3 = nullptr; // fit
    QToolButton* Button2 = nullptr;      // zoom in
    QToolButton* Button3 = nullptr;      // zoom out
    QToolButton* SpeedButton8 = nullptr; // reload
    QToolButton* SpeedButton4 = nullptr; // previous
    QToolButton* SpeedButton5 = nullptr; // next
    QToolButton* SpeedButton1 = nullptr; // rotate counter-clockwise
    QToolButton* SpeedButton2 = nullptr; // rotate clockwise
    QToolButton* SpeedButton7 = nullptr; // resize
    QToolButton* Button6 = nullptr;      // flip vertically
    QToolButton* Button7 = nullptr;      // flip horizontally
    QToolButton* Button5 = nullptr;      // convert format
    QToolButton* SpeedButton6 = nullptr; // delete
    QToolButton* Button4 = nullptr;      // print
    QScrollArea* ScrollBox1 = nullptr;
    platform::PictureControl* Image1 = nullptr;
    platform::StatusPanels* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    // All fifteen tool bar buttons, left to right as designed.
    QList<QToolButton*> toolButtons() const;

    // --- State kept for the whole run (lifecycle.cpp) ---------------------------------
    QString CurrentFile;               // full path of the picture on show; "" when none
    QStringList FileList;              // the pictures of CurrentFile's folder, in name order
    std::int32_t LoadBlocked = 0;      // while 1, loads do nothing
    std::int32_t BrowseDirection = -1; // last step: -1 none, 0 backward, 1 forward
    QString LastScanFolder;
    QString IniDir; // folder of the settings file, with a trailing separator
    std::int32_t NewW = 1000;
    std::int32_t NewH = 1000;
    std::int32_t JPGQuality = 95;
    bool AppClosing = false;
    QString OpenDialogInitialDir; // from the settings file's "Lastdir"
    QString SettingsPath() const;

    // --- Lifecycle (lifecycle.cpp) --------------------------------------------------
    void FormCreate(const QStringList& args);
    // Restores the window and the user's choices, then opens the command-line picture.
    void FormShow();
    // Stops the folder scan and marks the window as closing.
    void FormCloseQuery();
    // Stops the folder scan and writes the settings file.
    void FormClose();
    // Shows an error that escaped a handler in the message panel and re-enables open.
    void CatchErr(const QString& message);
    // Writes the system's text for the last error into the message panel.
    void ShowLastError();
    // Runs pending GUI events; the one place where the window lets them run.
    void ProcessPendingEvents();

    // --- Control states (control_states.cpp) -----------------------------------------
    // Enables the commands from what is on show and from FileList.
    void Setbuttons();
    // Disables every command while an operation runs.
    void Disbuttons();

    // --- Loading (loading.cpp) -------------------------------------------------------
    // Shows CurrentFile: content check, decode, caption, status line, fit, folder scan.
    void loadpicture();
    void ShowStatus(const QString& first, const QString& second);
    void SetBusy();
    void SetIdle();
    // The extension that the file's first bytes call for (its own when nothing contradicts).
    QString ExtensionForContent(const QString& path);
    std::int32_t CurrentIndex = -1;

    // --- Folder scan (folder_scan.cpp) -----------------------------------------------
    platform::FolderSearch* cySearchFiles1 = nullptr; // lists a folder's pictures
    // Rebuilds FileList from folder unless that folder was scanned last; returns when the
    // scan has ended, running pending events meanwhile.
    void StartFolderScan(const QString& folder);
    // Stops a running scan; nothing of it enters FileList afterwards.
    void StopFolderScan();
    bool cySearchFiles1ValidateFile(const platform::FoundFile& file); // collects a picture
    void cySearchFiles1Validated(); // puts the pictures collected into FileList, counts them
    bool cySearchFiles1ValidateDirectory(const QString& folder);
    void cySearchFiles1ExitDirectory();
    void cySearchFiles1Pause();
    void cySearchFiles1Resume();
    void cySearchFiles1Abort();     // "Suche abgebrochen" with the count
    void cySearchFiles1Terminate(); // "Suche beendet" with the count

    // --- Browsing (browsing.cpp) -----------------------------------------------------
    void SpeedButton4Click(); // previous picture, wrapping to the last
    void SpeedButton5Click(); // next picture, wrapping to the first
    void SpeedButton8Click(); // reload the picture on show
    void Button1Click();      // open a picture through the open dialog
    // The first dropped path is shown here, every further picture in a new instance.
    void ApplicationProperties1DropFiles(const QStringList& files);
    void loadnext();    // next entry of FileList, wrapping, without checks
    void loadpred();    // previous entry of FileList, wrapping, without checks
    void Timer1Timer(); // first enabling of the commands, 50 ms after start

    // --- Deleting (deleting.cpp) -----------------------------------------------------
    // Deletes the picture on show for good after a question, then shows its neighbour.
    void SpeedButton6Click();

    // --- View (view.cpp) ---------------------------------------------------------------
    // Fits the picture to the window (never enlarged) and centres it.
    void FitPicture();
    // Centres the picture, or scrolls to its middle where it is larger than the window.
    void CenterPicture();
    void SpeedButton3Click(); // fit to window
    void FormResize();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override; // accepts local files
    void dropEvent(QDropEvent* event) override;           // hands them to DropFiles

private:
    void buildLayout();
    QToolButton* makeToolButton(int left, const QString& hint, int command);
    QString factsText() const;
    QString positionText(int index) const;
    void reportLoadFailure();
    // Folder scan and browsing
    void createFolderSearch();
    void wireFolderCommands();
    void WaitForFolderScan(quint64 request);
    void stepTo(int direction);
    void deleteCurrentFile();
    QStringList scanFound_;   // pictures of the present turn of the scan
    quint64 scanRequest_ = 0; // counts the scans started, so a superseded one can tell

    platform::Prompts& prompts_;
    QString exePath_;
    bool shownOnce_ = false;
};
