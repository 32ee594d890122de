// OperationRunControl: the wizard's run over the operation runner. Commit
// first lets the Execution step prepare (the automatic save, an empty log),
// then the runner runs its own copy of the live session; its progress and
// log lines reach the Execution step, and its end reaches the wizard as
// WM_RUNFINISHED.
//
// Relies on CVekOperationRunner and CVekStepExecution. Guarantees: every
// StartOperation is answered by one WM_RUNFINISHED to its owner, also when
// the runner refuses to start; the run's values are handed to the step on
// the user-interface thread (queued), in the order the run gave them, and
// none after the step or the owner has gone. User-interface thread only.
#pragma once

#include "CVekWizard.h"

#include <QObject>
#include <QPointer>

class CVekOperationRunner;
class CVekStepExecution;

class OperationRunControl : public QObject, public WizardRunControl {
    Q_OBJECT

public:
    explicit OperationRunControl(CVekOperationRunner& runner, QObject* parent = nullptr);

    void StartOperation(QObject* owner, CVekWizardStep* progressStep) override;
    void Stop() override;
    bool IsRunning() const override;

private:
    void OnFinished();

    CVekOperationRunner& m_runner;
    QPointer<QObject> m_owner;
    QPointer<CVekStepExecution> m_step;
};
