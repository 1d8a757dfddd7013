/*
 * Converts between the analysis record and a session file's content, field by field in both
 * directions, and saves or opens that content. sessionOf copies every result, the sweeps and the
 * trap fit included. takeSession moves them back, consuming the content it is given. openSession
 * reads the whole file before changing the record or the window settings.
 */
#include "engine/session/analysis_session.h"

#include "engine/base/version.h"
#include "engine/io/file_write.h"

#include <utility>

namespace kest {

SessionContent sessionOf(const Analysis &r, SessionSettings window) {
    SessionContent c;
    // The content is stamped with the running program's release version, not with the record's
    // Version field.
    c.programVersion = std::string(releaseVersion());
    // Assigns only the StageFiles part of the record, as the next lines do for the measurement and
    // the curve.
    c.files = r;
    c.measurement = r;
    c.smoothness = r.Smoothness;
    c.curve = r;
    for (int a = 0; a < 2; ++a) {
        KestAnalysisValues &v = c.analyses[a];
        v.eref = r.Eref[a];
        v.signal = r.Signal[a];
        v.timeOfPeak = r.TimeOfPeak[a];
        v.signalOfPeak = r.SignalOfPeak[a];
        v.trapDensity = r.TrapDensity[a];
        v.emissionRate = r.EmissionRate[a];
        v.trapSignal = r.SignalOfTrap[a];
    }
    c.indexOfPeak = r.IndexOfPeak;
    for (int m = 0; m < 3; ++m)
        c.sweeps[m] = {r.SweepEref[m], r.SweepEmissionRate[m], r.SweepDensity[m]};
    c.lastPositiveEref = r.LastPositiveEref;
    c.lastNegativeEref = r.LastNegativeEref;
    c.fit = r.TrapFit;
    c.fitOptions = r.FitOptions;
    c.window = std::move(window);
    return c;
}

void takeSession(SessionContent c, Analysis &r) {
    // Each base part of the record is replaced by the matching part of the content.
    static_cast<StageFiles &>(r) = std::move(c.files);
    static_cast<Measurement &>(r) = std::move(c.measurement);
    r.Smoothness = c.smoothness;
    static_cast<InterpolatedCurve &>(r) = std::move(c.curve);
    for (int a = 0; a < 2; ++a) {
        KestAnalysisValues &v = c.analyses[a];
        r.Eref[a] = v.eref;
        r.Signal[a] = std::move(v.signal);
        r.TimeOfPeak[a] = v.timeOfPeak;
        r.SignalOfPeak[a] = v.signalOfPeak;
        r.TrapDensity[a] = v.trapDensity;
        r.EmissionRate[a] = v.emissionRate;
        r.SignalOfTrap[a] = std::move(v.trapSignal);
    }
    r.IndexOfPeak = c.indexOfPeak;
    for (int m = 0; m < 3; ++m) {
        r.SweepEref[m] = std::move(c.sweeps[m].eref);
        r.SweepEmissionRate[m] = std::move(c.sweeps[m].emissionRate);
        r.SweepDensity[m] = std::move(c.sweeps[m].density);
    }
    r.LastPositiveEref = c.lastPositiveEref;
    r.LastNegativeEref = c.lastNegativeEref;
    r.TrapFit = std::move(c.fit);
    r.FitOptions = std::move(c.fitOptions);
}

Status saveSession(const Analysis &record, const SessionSettings &window, const std::string &path, FileSet &files) {
    std::string text;
    // A format failure names the path, and the set gets nothing.
    if (Status s = formatSession(sessionOf(record, window), text); !s)
        return Status::failure(s.message, path);
    files.add(path, std::move(text));
    return Status::success();
}

Status saveSession(const Analysis &record, const SessionSettings &window, const std::string &path) {
    return writeAlone([&](FileSet &files) { return saveSession(record, window, path, files); });
}

Status openSession(const std::string &path, Analysis &record, SessionSettings &window) {
    SessionContent content;
    if (Status s = readSessionFile(path, content); !s)
        return s;
    // The window settings are taken out before the content is moved into takeSession, which
    // consumes it.
    window = std::move(content.window);
    takeSession(std::move(content), record);
    return Status::success();
}

}  // namespace kest
