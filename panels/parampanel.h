#pragma once

#include "deviceprofile.h"

#include <QHash>
#include <QVector>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The parameter page: one row per setting register, a value column the operator may
// edit, and buttons that ask the main window to read or write.
//
// Every row carries states of its own: edited (a value typed but neither written nor read
// back since), read failed (the last read of the row did not succeed) and stale (a value
// of an earlier read that the running or last "读取全部" has not read again).
//
// Object names: "paramProgress", "paramCancelBtn", "paramRunLabel" (the long procedures'
// progress, cancel and outcome), "readAllBtn", "writeChangedBtn".
class ParamPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ParamPanel(QWidget* parent = nullptr);

    void setRegisters(const QVector<RegisterDef>& regs);
    // A value read from the meter: clears the row's edited and failed marks. exact, when
    // given, is the value without the display's rounding, for a settings file.
    void setValue(quint16 addr, const QString& text, const QString& exact = QString());
    // A value that is to be written (from a settings file): the row is marked edited.
    void setEditedValue(quint16 addr, const QString& text);
    // The read of the row failed; the cell keeps its text.
    void setReadFailed(quint16 addr, const QString& reason);
    // Written to the meter: the typed text is no longer an unsent edit.
    void setWritten(quint16 addr);
    // A "读取全部" starts: every row showing a value read earlier is marked stale until it
    // is read again.
    void markReadValuesStale();

    // A long procedure of the page runs: its progress and the cancel show, the buttons
    // that would start another are disabled.
    void setBusy(bool busy);
    void setProgress(int done, int total);
    // How the last one ended, in words beside the buttons.
    void setRunOutcome(const QString& text, bool complete);

    bool isEdited(quint16 addr) const;
    bool isReadFailed(quint16 addr) const;
    bool isStale(quint16 addr) const;
    QVector<quint16> addresses() const;
    // The rows marked edited, in table order, with the text of their value cell.
    QVector<QPair<quint16, QString>> editedRows() const;
    // What a settings file keeps of a row: the typed text of an edited row, else the
    // value last read at full precision; false when the row holds no value.
    bool fileValue(quint16 addr, QString* value) const;

signals:
    void readRequested(ushort addr);
    void writeRequested(ushort addr, QString valueStr);
    // Around the readRequested signals of one "读取全部", so that the reads can be run
    // as one procedure with one summary.
    void readAllStarted();
    void readAllQueued();
    void writeChangedRequested();
    void saveRequested();
    void loadRequested();
    void cancelRequested();

public slots:
    void onReadAll();
    void onReadRow();
    void onWriteRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The value cell's text, without the edit signal; its row, or -1 for no such setting.
    int fillValueText(quint16 addr, const QString& text);
    struct RowState
    {
        bool edited = false;
        bool readFailed = false;
        bool stale = false;
        bool hasValue = false;   // read, typed or loaded; not "--"
        QString failure;
        QString exact;
    };

    bool currentAddress(quint16* addr) const;
    void setChoices(QTableWidgetItem* item, const RegisterDef& def);
    void onItemChanged(QTableWidgetItem* item);
    void showRowState(int row);

    QTableWidget* m_table = nullptr;
    QPushButton* m_readAllBtn = nullptr;
    QPushButton* m_writeChangedBtn = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QLabel* m_runLabel = nullptr;
    QHash<quint16, int> m_rowOfAddress;
    QVector<quint16> m_addressOfRow;
    QVector<RowState> m_rowStates;
    bool m_filling = false;
};
