# The README's two commands, and the fuzzers.
.PHONY: test demo fuzz clean

test:
	bash scripts/test.sh

demo:
	bash scripts/demo.sh

fuzz:
	bash scripts/fuzz.sh

clean:
	rm -rf build out
