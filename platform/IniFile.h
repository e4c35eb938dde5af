// One settings file read and written one key at a time, the way the Windows profile
// functions do it, so settings files brought from a Windows site behave the same here.
#pragma once

#include <QString>

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    // The value of the key, or defaultValue when the file, section or key is missing.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // Creates the file, section and key as needed; throws KioskError("Unable to write to <path>")
    // when the file or its folder cannot be written, also when the value is already the file's.
    // A file that would come out byte for byte as it is stays untouched. Through a symbolic link
    // it writes the link's target, beside the target, and the link stays.
    void writeString(const QString& section, const QString& key, const QString& value);

    // What stands in the way of a write, as writeString sees it: the file that it would replace
    // (a symbolic link's target) or that file's folder, where the new file is made and renamed
    // over it, when this user cannot write it; empty when a write can go ahead.
    QString unwritablePath() const;

private:
    QString m_path;
    // The path made absolute when the object is made, for the file access and the error message.
    QString m_absolutePath;
};
