console.log('script 2, from a file');
