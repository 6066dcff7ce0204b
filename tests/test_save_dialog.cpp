// The real save dialog behind the prompts: the conversion's file types as the user sees
// them, the default extension set by a change of type applied to a typed name, and the
// question before an existing file is replaced. Driven like a person would, by keys.
#include "app/logic/save_rules.h"
#include "fixtures.h"
#include "platform/widgets/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Runs act on the modal window of type T as soon as it is open. Gives up after a few
// seconds and closes whatever modal window is open, so a failing test cannot hang.
template <typename T> void whenOpen(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* window = qobject_cast<T*>(modal)) {
            timer->stop();
            timer->deleteLater();
            act(window);
        } else if (++*ticks > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected window did not open";
            if (modal) modal->close();
        }
    });
    timer->start(10);
}

QComboBox* typeList(QFileDialog* dialog) {
    return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

void typeNameAndConfirm(QFileDialog* dialog, const QString& name) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

class SaveDialog : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::QtPrompts prompts;
    platform::SaveDialogRequest request;
    std::vector<int> typeChanges;

    void SetUp() override {
        request.title = QStringLiteral("Datei speichern als");
        request.initialDir = dir.path() + "/";
        request.fileName = QStringLiteral("Urlaub");
        request.filters = saving::conversionFilters();
        request.onTypeChange = [this](int index, QString& ext) {
            typeChanges.push_back(index);
            ext = saving::defaultExtensionForType(index, QStringLiteral("/x/Bild.jpg"), ext);
        };
    }
};

TEST_F(SaveDialog, PickedTypeGivesATypedNameItsExtension) {
    QStringList seen;
    int startIndex = -1;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        QComboBox* types = typeList(dialog);
        ASSERT_NE(types, nullptr);
        for (int i = 0; i < types->count(); ++i)
            seen << types->itemText(i);
        startIndex = types->currentIndex();
        QTest::keyClick(types, Qt::Key_Down); // JPEG -> PNG
        typeNameAndConfirm(dialog, QStringLiteral("Foto"));
    });
    const auto result = prompts.saveFile(nullptr, request);
    EXPECT_EQ(seen, QStringList({"JPEG Files (*.jpg;*.jpeg;*.jfif;*.jpe)", "PNG Files (*.png)",
                                 "GIF Files (*.gif)", "Bitmap Files (*.bmp;*.dib)",
                                 "Icon Files (*.ico)", "TIF Files"}));
    EXPECT_EQ(startIndex, 0);
    EXPECT_EQ(typeChanges, std::vector<int>{2});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->fileName, dir.filePath("Foto.png"));
    EXPECT_EQ(result->filterIndex, 2);
    EXPECT_EQ(result->defaultExt, ".png");
}

TEST_F(SaveDialog, ExistingFileIsReplacedOnlyAfterTheUserAgrees) {
    writeBytes(dir.filePath("Foto.png"), "alt");
    request.filterIndex = 2;
    request.defaultExt = QStringLiteral(".png");
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "declined");
        QString question;
        whenOpen<QFileDialog>([&](QFileDialog* dialog) {
            whenOpen<QMessageBox>([&, dialog](QMessageBox* box) {
                question = box->text();
                box->button(agree ? QMessageBox::Yes : QMessageBox::No)->click();
                // Declined, the dialog stays open until the user cancels it.
                if (!agree) QTimer::singleShot(50, dialog, &QDialog::reject);
            });
            typeNameAndConfirm(dialog, QStringLiteral("Foto"));
        });
        const auto result = prompts.saveFile(nullptr, request);
        EXPECT_TRUE(question.contains("Foto.png")) << question.toStdString();
        EXPECT_EQ(result.has_value(), agree);
        if (result) {
            EXPECT_EQ(result->fileName, dir.filePath("Foto.png"));
        }
    }
}

} // namespace
