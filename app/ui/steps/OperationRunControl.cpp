// OperationRunControl: the wizard's run (see the header).
#include "OperationRunControl.h"

#include "CVekOperationRunner.h"
#include "CVekStepExecution.h"
#include "WizardMessages.h"

#include <QCoreApplication>

OperationRunControl::OperationRunControl(CVekOperationRunner& runner, QObject* parent)
    : QObject(parent), m_runner(runner) {
    // The runner emits from the run thread and the engine's workers: queued
    // to this object's thread, in the order each thread emitted.
    connect(
        &m_runner, &CVekOperationRunner::Progress, this,
        [this](int operationPercent, int totalPercent) {
            if (m_step) m_step->OnProgress(operationPercent, totalPercent);
        },
        Qt::QueuedConnection);
    connect(
        &m_runner, &CVekOperationRunner::LogLine, this,
        [this](const QString& text) {
            if (m_step) m_step->AppendLog(text);
        },
        Qt::QueuedConnection);
    connect(&m_runner, &CVekOperationRunner::Finished, this, &OperationRunControl::OnFinished,
            Qt::QueuedConnection);
}

void OperationRunControl::StartOperation(QObject* owner, CVekWizardStep* progressStep) {
    m_owner = owner;
    m_step = qobject_cast<CVekStepExecution*>(progressStep);
    if (m_step) m_step->PrepareCommit();
    if (!m_runner.StartOperation(false)) OnFinished();
}

void OperationRunControl::Stop() {
    m_runner.Stop();
}

bool OperationRunControl::IsRunning() const {
    return m_runner.IsRunning();
}

void OperationRunControl::OnFinished() {
    m_runner.TakeRunTriggerFlags();
    if (m_owner) QCoreApplication::postEvent(m_owner, new QEvent(quillon::WM_RUNFINISHED));
}
