#include "app/sitecall.h"

#include "app/data/unativesql.h"

namespace kv {

TSiteCall::TSiteCall(TNativeConnection* connection, QString address, Job job)
    : m_source(connection), m_address(std::move(address)), m_job(std::move(job)), m_request(QStringLiteral("POST"))
{
    // The program's end stops every worker: a call then ends as a cancelled one.
    m_request.SetCancelCheck([this] { return m_cancelled.load() || Terminated(); });
    // Handed over when the thread has ended, so the receiver may free it at once.
    connect(this, &QThread::finished, this, &TSiteCall::Finished);
}

TSiteCall::~TSiteCall()
{
    StopAndWait();
}

TNativeConnection* TSiteCall::Connection()
{
    if (!m_own)
        m_own = m_source->CreateCopy();
    if (!m_own)
        throw EDatabaseError(QStringLiteral("Нет соединения с базой данных для запроса к сайту."));
    return m_own.get();
}

void TSiteCall::Cancel()
{
    m_cancelled = true;
    m_request.Abort();
}

void TSiteCall::Execute()
{
    struct Release {
        std::unique_ptr<TNativeConnection>& own;
        ~Release()
        {
            if (own)
                own->Disconnect();
            own.reset();
        }
    } release{m_own};
    m_job(*this);
}

} // namespace kv
