#pragma once

#include "PlayerState.h"

#include <QJsonObject>
#include <QString>

#include <stdexcept>
#include <string>

// A page's request that no client would send: the text tells the person at the page why.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromUtf8(what()); }
};

// The protocol line that the desktop client would send for a page's action, checked as that
// client checks it (and against the state the service reported: a folder must be one it
// listed, a schedule index one it holds). A page can thus send nothing but well-formed
// commands. Throws Refusal.
//
//   {"cmd":"trn"} {"cmd":"trp"} {"cmd":"frf"}
//   {"cmd":"trs","state":"ply"|"pau"|"sto"}   {"cmd":"shu","on":true}
//   {"cmd":"cfd","seconds":"2.5"}
//   {"cmd":"vol","value":35000}               {"cmd":"fcu","folder":"Jazz"}
//   {"cmd":"sha","day":1,"fromHour":"8","fromMinute":"30","toHour":"12","toMinute":"00",
//    "folder":"Jazz"}
//   {"cmd":"shd","index":0,"entry":"108301200Jazz"}
//   {"cmd":"hrs","day":1,"hours":"0900-2000"|"closed"|""}
//   {"cmd":"vsa","day":-1 (every day)|0..6,"time":"0900","volume":18000}
//   {"cmd":"vsd","key":"sat.0900"}
//   {"cmd":"ana","name":"jingle","keys":{"file":"jingle.ogg","every_tracks":"5",...}}
//   {"cmd":"and","name":"jingle"}   {"cmd":"anp","name":"jingle"}
std::string PageCommandLine(const QJsonObject& command, const TPlayerState& state);

// The folder the service listed whose name, shown as UTF-8, is `shown`; its bytes as the
// service sent them. Throws Refusal when there is none.
std::string ListedFolder(const QString& shown, const TPlayerState& state);
