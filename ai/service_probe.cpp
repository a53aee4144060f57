/*
 * Checks a service with one GET of its models list, using the key as bearer token, and turns the
 * result into a ServiceProbe. A 200 reply counts the "data" array; any other status keeps its
 * reason phrase and the body's error message; a transport or other exception becomes NoAnswer.
 * Each text that might quote the key passes through withoutKey first.
 */
#include "ai/service_probe.h"

#include "ai/key_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <new>
#include <string>

namespace ai {

ServiceProbe probeService(const ServiceConfig& config, std::string_view key, const CancelToken* cancel) {
    ServiceProbe probe;
    try {
        const HttpReply reply =
            getRequest(config, "/models", {{"Authorization", "Bearer " + std::string(key)}}, cancel);
        // Lenient on purpose: a reply that is not JSON still has a status worth showing.
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        // Set before the branch, so both Models and HttpStatus carry the status.
        probe.status = reply.status;
        if (reply.status == 200) {
            probe.outcome = ServiceProbe::Outcome::Models;
            probe.models = body.value(QStringLiteral("data")).toArray().size();
        } else {
            probe.outcome = ServiceProbe::Outcome::HttpStatus;
            probe.statusText = withoutKey(QString::fromLatin1(reply.statusText), key);
            probe.message = withoutKey(
                body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(),
                key);
        }
    } catch (const TransportError& e) {
        probe.outcome = ServiceProbe::Outcome::NoAnswer;
        probe.failure = e.kind();
        probe.message = withoutKey(QString::fromUtf8(e.what()), key);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must come first or the one
        // below would swallow it.
        throw;
    } catch (const std::exception& e) {
        probe.outcome = ServiceProbe::Outcome::NoAnswer;
        // An exception that is not a TransportError has no kind of its own.
        probe.failure = TransportError::Kind::Other;
        probe.message = withoutKey(QString::fromUtf8(e.what()), key);
    }
    return probe;
}

} // namespace ai
