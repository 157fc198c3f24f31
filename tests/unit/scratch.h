// scratch.h: temporary directories, files and environment settings for the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/dos.h"

#include <filesystem>

namespace scratch {

// A fresh directory under TMPDIR, removed with everything in it afterwards.
class Dir {
public:
	Dir()
	{
		std::string t = (std::filesystem::temp_directory_path() / "dosunit.XXXXXX").string();
		path_ = mkdtemp(t.data()) ? t : std::string();
	}
	~Dir()
	{
		std::error_code ec;
		// Read-only entries must be writable again before they can go.
		for (auto &e : std::filesystem::recursive_directory_iterator(path_, ec))
			chmod(e.path().c_str(), 0755);
		std::filesystem::remove_all(path_, ec);
	}
	const std::string &path() const { return path_; }
	std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

	// Writes bytes to a file below the directory, making its directories.
	std::string put(const std::string &rel, const std::string &bytes = "") const
	{
		std::string p = *this / rel;
		std::filesystem::create_directories(std::filesystem::path(p).parent_path());
		std::ofstream(p, std::ios::binary) << bytes;
		return p;
	}
	std::string mkdir(const std::string &rel) const
	{
		std::filesystem::create_directories(*this / rel);
		return *this / rel;
	}

private:
	std::string path_;
};

// Sets the DOS attribute bits as Samba, Wine and DOS emulators keep them
// ("0x22" hidden, "0x24" system); false where the filesystem keeps no user
// attributes.
inline bool set_dos_attrib(const std::string &path, const char *hex)
{
	return setxattr(path.c_str(), "user.DOSATTRIB", hex, strlen(hex), 0) == 0;
}

inline std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets (or with a null value unsets) an environment variable for a scope.
class Env {
public:
	Env(const char *name, const char *value) : name_(name)
	{
		if (const char *old = getenv(name)) {
			had_ = true;
			old_ = old;
		}
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~Env()
	{
		if (had_)
			setenv(name_.c_str(), old_.c_str(), 1);
		else
			unsetenv(name_.c_str());
	}

private:
	std::string name_, old_;
	bool had_ = false;
};

// Changes the working directory for a scope.
class Cwd {
public:
	explicit Cwd(const std::string &dir)
	{
		char buf[4096];
		old_ = getcwd(buf, sizeof buf) ? buf : "/";
		if (chdir(dir.c_str()) != 0)
			old_ = "/";
	}
	~Cwd() { (void)!chdir(old_.c_str()); }

private:
	std::string old_;
};

// Everything that comes through fd until its writers are gone; closes fd.
inline std::string drain(int fd)
{
	std::string got;
	char buf[512];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		got.append(buf, size_t(n));
	close(fd);
	return got;
}

// Runs fn in a child process with standard output captured; the child ends
// with fn's own exit (the routines under test end the program themselves) or
// with 0 when fn returns.
struct Child {
	int status;       // exit code, or -1 when the child did not exit normally
	std::string out;  // what it wrote on standard output
};
inline Child run_child(const std::function<void()> &fn)
{
	int p[2];
	if (pipe(p) != 0)
		return {-1, ""};
	fflush(stdout);
	dos::flush_stdout();
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		dup2(p[1], STDOUT_FILENO);
		fn();
		fflush(stdout);
		dos::flush_stdout();  // the platform's own buffer, which exit() would write
		_exit(0);
	}
	close(p[1]);
	std::string out = drain(p[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The byte where a DOS emulator keeps its programs' sharing, as POSIX locks.
const off_t EMU_BYTE = off_t(1) << 32;

// A POSIX lock on the emulator's byte: the holder's own lock, or its test
// (taken and let go at once); true when it was granted.
inline bool emu_lock(int fd, short type)
{
	struct flock fl {};
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	fl.l_start = EMU_BYTE;
	fl.l_len = 1;
	return fcntl(fd, F_SETLK, &fl) == 0;
}

// A program in the emulator holding the file open: a child process with a
// POSIX lock of the given type on the byte, until the holder goes.
struct EmuHolder {
	pid_t pid = -1;
	int gate = -1;
	EmuHolder(const std::string &path, short type)
	{
		int ready[2], hold[2];
		if (::pipe(ready) != 0 || ::pipe(hold) != 0)
			return;
		pid = fork();
		if (pid == 0) {
			::close(ready[0]);
			::close(hold[1]);
			// As DOSBox-X opens the Linux file: read-only for a DOS open
			// that only reads (its read lock), for both when it writes.
			int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
			char ok = emu_lock(fd, type) ? 'y' : 'n';
			(void)!::write(ready[1], &ok, 1);
			(void)!::read(hold[0], &ok, 1);
			_exit(0);
		}
		::close(ready[1]);
		::close(hold[0]);
		gate = hold[1];
		char ok = 'n';
		if (::read(ready[0], &ok, 1) != 1 || ok != 'y')
			pid = -1;
		::close(ready[0]);
	}
	~EmuHolder()
	{
		::close(gate);
		if (pid > 0)
			waitpid(pid, nullptr, 0);
	}
};

// A stand-in command interpreter in dir, "rec", that writes down the words
// it was given into "rec.args"; its path.
inline std::string recorder(const std::string &dir)
{
	std::string p = dir + "/rec";
	std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
	chmod(p.c_str(), 0755);
	return p;
}

// libfaketime's preload library as the build found it (CMake's
// find_library: faketime/ in the multiarch library directory, where the
// libfaketime package puts it); empty when it is not installed.
inline std::string faketime_lib()
{
	return access(LIBFAKETIME, R_OK) == 0 ? LIBFAKETIME : "";
}

// Runs one probe once every static object is built, before any test, and
// ends the process after it.
class ProbeRun : public ::testing::Environment {
	void (*body)();
	void SetUp() override
	{
		body();
		fflush(stdout);
		_exit(0);
	}

public:
	explicit ProbeRun(void (*b)()) : body(b) {}
};

// A probe: what a test runs in a fresh process of this binary (run_probe),
// under libfaketime, in a namespace or a terminal of its own. Defined at
// namespace scope, as "const bool probed = scratch::probe("Name", [] { ... });",
// it runs instead of the tests when SCRATCH_PROBE names it.
inline bool probe(const char *name, void (*body)())
{
	const char *wanted = getenv("SCRATCH_PROBE");
	if (wanted != nullptr && strcmp(wanted, name) == 0)
		::testing::AddGlobalTestEnvironment(new ProbeRun(body));
	return true;
}

// Runs the probe named name in a fresh process of this test binary, with
// the settings env ("NAME=value") added; what its lines that begin
// "[probe] " say, without that mark.
inline std::string run_probe(const char *name, const std::vector<std::string> &env)
{
	int p[2];
	if (pipe(p) != 0)
		return "";
	fflush(stdout);
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		dup2(p[1], STDOUT_FILENO);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, STDERR_FILENO);
		setenv("SCRATCH_PROBE", name, 1);
		for (const std::string &e : env)
			putenv(const_cast<char *>(e.c_str()));
		execl("/proc/self/exe", "unit_tests", (char *)nullptr);
		_exit(127);
	}
	close(p[1]);
	std::string all = drain(p[0]), out;
	waitpid(pid, nullptr, 0);
	for (size_t at = 0; (at = all.find("[probe] ", at)) != std::string::npos;) {
		size_t end = all.find('\n', at);
		out += all.substr(at + 8, end == std::string::npos ? std::string::npos : end + 1 - at - 8);
		at = end == std::string::npos ? all.size() : end;
	}
	return out;
}

}  // namespace scratch
