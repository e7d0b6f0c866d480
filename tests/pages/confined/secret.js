var secret = 'the secret above every folder the run names';
