#pragma once
#include <QObject>
#include <vector>

class TDataSet;
class TField;

// Links a dataset to the windows and detail datasets that follow it.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(TDataSet *dataSet = nullptr, QObject *parent = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);

Q_SIGNALS:
    // The current record moved or changed; field is the changed field, or nullptr for the
    // whole record. Not sent while the dataset's controls are disabled.
    void dataChange(TField *field);
    void stateChange();

private:
    friend class TDataSet;
    void notifyData(TField *field);
    void notifyState();

    TDataSet *m_dataSet = nullptr;
    std::vector<TDataSet *> m_details;
};
