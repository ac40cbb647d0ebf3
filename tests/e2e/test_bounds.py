"""What crv holds in memory is bounded by what it was given: hostile stored
files and answers cost no more than their size, whatever they announce or
repeat. Each case measures the peak resident memory of one run against a
bound far from what an unbounded reader would take."""
import json
import os
import unittest

from crvtest import WINDOWS, TempHomeCase, check_peak, run_crv_measured, sanitized
from servers import closed_port

MiB = 1 << 20


@unittest.skipIf(WINDOWS, "the memory of a process under Wine is Wine's")
class StoredRecordBounds(TempHomeCase):
    def setUp(self):
        super().setUp()
        if sanitized():
            self.skipTest("a sanitizer's own bookkeeping is no measure of crv's memory")
        self.project = os.path.join(self.home, ".corvela", "shop")
        os.makedirs(self.project)

    def write_config(self, text):
        path = os.path.join(self.project, "config.js")
        with open(path, "w") as f:
            f.write(text)
        return os.path.getsize(path)

    def assert_read_within(self, size):
        """check reads the project (which is not pushed: nothing is sent)
        within twice the file's size and a small constant."""
        run, peak = run_crv_measured("check", "shop", env=self.env(), cwd=self.work)
        self.assertEqual(run.status, 1, run.out)
        check_peak(self, lambda: self.assertLess(peak, 2 * size + 32 * MiB,
                                                 f"peak {peak / MiB:.0f} MiB"))
        return run

    def test_unknown_member_of_many_small_values(self):
        # A valid file holding 60 MiB of one-character strings in a member
        # that no field reads: read as a tree it took 2 GiB.
        values = ",".join(['"a"'] * (15 * MiB))
        size = self.write_config('{"uid":"U1","server":"","project":"shop","mainMindMap":"m",'
                                 f'"mainMindMapHome":"/m","unknown":[{values}]}}')
        run = self.assert_read_within(size)
        self.assertIn("not pushed", run.out)

    def test_large_last_push(self):
        # A 16 MiB answer of many small results, stored indented.
        results = [{"type": "map", "content": f"M{i}"} for i in range(600000)]
        record = {"uid": "U1", "server": "", "project": "shop", "mainMindMap": "m",
                  "mainMindMapHome": "/m", "lastPush": {"results": results}}
        size = self.write_config(json.dumps(record, indent=2))
        self.assertGreater(size, 32 * MiB)
        # Pushed, so check goes on to ask a service that is not there.
        run, peak = run_crv_measured("check", "shop", env=self.env(
            CRV_GENERATOR_HOST=f"127.0.0.1:{closed_port()}"), cwd=self.work)
        self.assertEqual(run.status, 1, run.out)
        self.assertIn("client error", run.out)
        check_peak(self, lambda: self.assertLess(peak, 2 * size + 32 * MiB,
                                                 f"peak {peak / MiB:.0f} MiB"))


if __name__ == "__main__":
    unittest.main()
