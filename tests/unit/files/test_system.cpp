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
	scratch::Env t("DOS_DRIVE_T", bin.path().c_str());
	std::string t123(123, 'x'), t124(124, 'x');
	struct Case {
		const char *what;
		const char *comspec;
		std::string text;
		int result;
		bool ran;
	} cases[] = {
		{"a Linux path", rec.c_str(), "echo hi", 0, true},
		{"a DOS path, any case", "T:\\REC", "del *.*", 0, true},
		{"123 characters", rec.c_str(), t123, 0, true},
		{"124 characters: nothing runs", rec.c_str(), t124, -1, false},
		{"shell signs reach it as one word", rec.c_str(), "a; b && $(c) `d` | e > f", 0, true},
		{"a missing interpreter", "T:\\NONE", "echo hi", -1, false},
		{"a directory", "T:\\", "echo hi", -1, false},
	};
	for (const Case &k : cases) {
		scratch::Env c("COMSPEC", k.comspec);
		unlink((rec + ".args").c_str());
		EXPECT_EQ(dos::system(k.text.c_str()), k.result) << k.what;
		EXPECT_EQ(scratch::slurp(rec + ".args"), k.ran ? "/c\n" + k.text + "\n" : "") << k.what;
	}
	scratch::Env c("COMSPEC", rec.c_str());
	EXPECT_EQ(dos::system(nullptr), -1);
}

TEST(System, OwnInterpreterAfterWhatWasWritten)
{
	scratch::Env comspec("COMSPEC", nullptr);
	scratch::Child c = scratch::run_child([] {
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
