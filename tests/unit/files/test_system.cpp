// test_system.cpp: the command interpreter: COMSPEC as a Linux or DOS path, the text as one word, our own doscmd.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

TEST(System, InterpreterAndArguments)
{
	scratch::Dir bin;
	std::string rec = scratch::recorder(bin.path());
	// Drive T: stands for the recorder's directory, so T:\REC reaches the same program as the
	// Linux path in rec.
	scratch::Env t("DOS_DRIVE_T", bin.path().c_str());
	std::string t123(123, 'x'), t124(124, 'x');
	struct Case {
		const char *what;
		const char *comspec;
		std::string text;
		int result;
		bool ran;
	} cases[] = {
		{.what = "a Linux path", .comspec = rec.c_str(), .text = "echo hi", .result = 0, .ran = true},
		{.what = "a DOS path, any case", .comspec = "T:\\REC", .text = "del *.*", .result = 0, .ran = true},
		{.what = "123 characters", .comspec = rec.c_str(), .text = t123, .result = 0, .ran = true},
		{.what = "124 characters: nothing runs",
	     .comspec = rec.c_str(),
	     .text = t124,
	     .result = -1,
	     .ran = false},
		{.what = "shell signs reach it as one word",
	     .comspec = rec.c_str(),
	     .text = "a; b && $(c) `d` | e > f",
	     .result = 0,
	     .ran = true},
		{.what = "a missing interpreter",
	     .comspec = "T:\\NONE",
	     .text = "echo hi",
	     .result = -1,
	     .ran = false},
		{.what = "a directory", .comspec = "T:\\", .text = "echo hi", .result = -1, .ran = false},
	};
	for (const Case &k : cases) {
		scratch::Env c("COMSPEC", k.comspec);
		// The record of the case before must go, or a case that runs nothing would find those old
		// arguments and fail.
		unlink((rec + ".args").c_str());
		EXPECT_EQ(dos::system(k.text.c_str()), k.result) << k.what;
		// The recorder puts each argument on its own line: "/c", then the whole text, so a text
		// split at blanks or shell signs would show as extra lines.
		EXPECT_EQ(scratch::slurp(rec + ".args"), k.ran ? "/c\n" + k.text + "\n" : "") << k.what;
	}
	// A working interpreter is set again, so the -1 comes from the null text alone.
	scratch::Env c("COMSPEC", rec.c_str());
	EXPECT_EQ(dos::system(nullptr), -1);
}

TEST(System, OwnInterpreterAfterWhatWasWritten)
{
	scratch::Env comspec("COMSPEC", nullptr);
	scratch::Child c = scratch::run_child([] {
		// No line feed ends this text, so it must be flushed before the interpreter writes, or
		// "after" would come first.
		dos::printf("before ");
		EXPECT_EQ(dos::system("echo after"), 0);
		dos::printf("end\n");
	});
	EXPECT_EQ(c.out, "before after\r\nend\n");  // ECHO ends its line as DOS does
	scratch::Env empty("COMSPEC", "");
	c = scratch::run_child([] { dos::system("echo empty is unset"); });
	EXPECT_EQ(c.out, "empty is unset\r\n");
}

}  // namespace
