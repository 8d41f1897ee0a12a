// A stand-in for "Procesar" in front of the real server class, recording what the form and its thread sent.
#pragma once

// A stand-in for the server's "Procesar", which is built elsewhere: the
// real server class answers everything else.

#include "appserver/VIrAraduServer.h"
#include "platform/com/AppServer.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace testing_process {

// What the stand-in saw, written on the worker thread and read after the end.
struct Calls
{
    std::mutex mutex;
    std::vector<QString> methods;
    variant::VariantArray setAppserver;
    variant::VariantArray login;
    variant::VariantArray procesar;
};

// The real server class; "Procesar" is answered by `procesar`.
class ProcesarStandIn : public com::IAppServer
{
public:
    using Answer = std::function<variant::Variant(variant::VariantArray &)>;

    ProcesarStandIn(const appserver::ServerConfig &config, std::shared_ptr<Calls> calls, Answer procesar)
        : m_server(config)
        , m_calls(std::move(calls))
        , m_procesar(std::move(procesar))
    {
    }

    variant::Variant Invoke(const QString &method, variant::VariantArray &args) override
    {
        {
            const std::lock_guard lock(m_calls->mutex);
            m_calls->methods.push_back(method);
            if (method == QStringLiteral("Set_Appserver"))
                m_calls->setAppserver = args;
            if (method == QStringLiteral("ProgramLogin"))
                m_calls->login = args;
            if (method == QStringLiteral("Procesar"))
                m_calls->procesar = args;
        }
        if (method == QStringLiteral("Procesar") && m_procesar)
            return m_procesar(args);
        return m_server.Invoke(method, args);
    }

    data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                const data::TParams &params) override
    {
        return m_server.GetRecords(providerName, commandText, params);
    }

private:
    appserver::VIrAraduServer m_server;
    std::shared_ptr<Calls> m_calls;
    Answer m_procesar;
};

} // namespace testing_process
